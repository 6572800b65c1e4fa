#pragma once
// A small JSON document model and its writer: compact text, members in the
// order they were added (a repeated name is written again), and strings escaped
// so that the whole text is ASCII.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A node of a document. Every node is owned by its parent (the root by whoever
// created it); pointers handed out by Add and AddPair stay valid as long as the
// root lives. Not thread-safe: one thread builds and writes a document.
class TJSONValue {
public:
  TJSONValue() = default;
  TJSONValue(const TJSONValue&) = delete;
  TJSONValue& operator=(const TJSONValue&) = delete;
  virtual ~TJSONValue() = default;

  // The compact JSON text of this node and everything below it.
  std::wstring ToJSON() const;
  // Appends the compact JSON text to AOut.
  virtual void WriteTo(std::wstring& AOut) const = 0;
};

// A string, written in quotes: \b \t \n \f \r \" \\ and \/ for those
// characters, \u with four upper-case hexadecimal digits for every other
// UTF-16 code unit below 32 or above 127, everything else as it is.
class TJSONString : public TJSONValue {
public:
  explicit TJSONString(std::wstring AValue) : FValue(std::move(AValue)) {}
  void WriteTo(std::wstring& AOut) const override;

private:
  std::wstring FValue;
};

// A number, kept as its JSON text: integers in decimal, doubles in the shortest
// form that reads back to the same value ("0.5", "1e+100"); a double that is
// not finite, which JSON cannot write, becomes null.
class TJSONNumber : public TJSONValue {
public:
  explicit TJSONNumber(int32_t AValue);
  explicit TJSONNumber(int64_t AValue);
  explicit TJSONNumber(double AValue);
  void WriteTo(std::wstring& AOut) const override;

private:
  std::wstring FText;
};

class TJSONArray : public TJSONValue {
public:
  // Appends AValue, which the array owns from now on; returns it.
  template <class T>
  T* Add(std::unique_ptr<T> AValue) {
    T* LResult = AValue.get();
    FItems.push_back(std::move(AValue));
    return LResult;
  }
  size_t Count() const noexcept { return FItems.size(); }
  void WriteTo(std::wstring& AOut) const override;

private:
  std::vector<std::unique_ptr<TJSONValue>> FItems;
};

class TJSONObject : public TJSONValue {
public:
  // Appends the member AName with AValue, which the object owns from now on;
  // a name already present is kept and appended again. Returns AValue.
  template <class T>
  T* AddPair(std::wstring AName, std::unique_ptr<T> AValue) {
    T* LResult = AValue.get();
    FMembers.emplace_back(std::move(AName), std::move(AValue));
    return LResult;
  }
  size_t Count() const noexcept { return FMembers.size(); }
  void WriteTo(std::wstring& AOut) const override;

private:
  std::vector<std::pair<std::wstring, std::unique_ptr<TJSONValue>>> FMembers;
};
