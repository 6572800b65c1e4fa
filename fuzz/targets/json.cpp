// The JSON writer with arbitrary texts in any nesting. Input: one item a line:
// "{" and "[" open an object or an array, "}" and "]" close the innermost one,
// "#" and a number add a number, any other line adds a text (in an object, the
// line is also the member's name). The written document must be ASCII, well
// formed, and give back every text it was given.
#include <charconv>
#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "Q3.JSON.h"

namespace {

// A reader of the writer's output that checks its form and collects the
// strings, decoded to UTF-16 code units, in the order written.
class TJSONReader {
public:
  explicit TJSONReader(const std::wstring& AText) : FText(AText) {}

  void ReadDocument() {
    ReadValue();
    FUZZ_CHECK(FPos == FText.size());
  }
  const std::vector<std::u16string>& Strings() const { return FStrings; }

private:
  wchar_t Next() {
    FUZZ_CHECK(FPos < FText.size());
    return FText[FPos++];
  }
  wchar_t Peek() const { return FPos < FText.size() ? FText[FPos] : L'\0'; }

  void ReadValue() {
    const wchar_t LFirst = Peek();
    if (LFirst == L'{' || LFirst == L'[') {
      const wchar_t LClose = LFirst == L'{' ? L'}' : L']';
      ++FPos;
      if (Peek() == LClose) {
        ++FPos;
        return;
      }
      for (;;) {
        if (LFirst == L'{') {
          FUZZ_CHECK(Peek() == L'"');
          ReadString();
          FUZZ_CHECK(Next() == L':');
        }
        ReadValue();
        const wchar_t LAfter = Next();
        if (LAfter == LClose) return;
        FUZZ_CHECK(LAfter == L',');
      }
    }
    if (LFirst == L'"') return ReadString();
    ReadNumber();
  }

  void ReadString() {
    FUZZ_CHECK(Next() == L'"');
    std::u16string LUnits;
    for (;;) {
      const wchar_t LChar = Next();
      FUZZ_CHECK(LChar >= 0x20 && LChar <= 0x7F);
      if (LChar == L'"') break;
      if (LChar != L'\\') {
        LUnits.push_back(static_cast<char16_t>(LChar));
        continue;
      }
      const wchar_t LEscape = Next();
      switch (LEscape) {
        case L'b': LUnits.push_back(u'\b'); break;
        case L't': LUnits.push_back(u'\t'); break;
        case L'n': LUnits.push_back(u'\n'); break;
        case L'f': LUnits.push_back(u'\f'); break;
        case L'r': LUnits.push_back(u'\r'); break;
        case L'"': LUnits.push_back(u'"'); break;
        case L'\\': LUnits.push_back(u'\\'); break;
        case L'/': LUnits.push_back(u'/'); break;
        case L'u': {
          unsigned LCode = 0;
          for (int LDigit = 0; LDigit < 4; ++LDigit) {
            const wchar_t LHex = Next();
            const bool LDecimal = LHex >= L'0' && LHex <= L'9';
            FUZZ_CHECK(LDecimal || (LHex >= L'A' && LHex <= L'F'));
            LCode = LCode * 16 + static_cast<unsigned>(LDecimal ? LHex - L'0' : LHex - L'A' + 10);
          }
          LUnits.push_back(static_cast<char16_t>(LCode));
          break;
        }
        default: FUZZ_CHECK(!"an escape JSON does not know");
      }
    }
    FStrings.push_back(LUnits);
  }

  void ReadNumber() {
    const size_t LStart = FPos;
    while (FPos < FText.size() && std::wstring_view(L"-+.0123456789eEnul").find(FText[FPos]) != std::wstring_view::npos)
      ++FPos;
    FUZZ_CHECK(FPos > LStart);
  }

  const std::wstring& FText;
  size_t FPos = 0;
  std::vector<std::u16string> FStrings;
};

// One open container: either an object or an array.
struct TOpen {
  TJSONObject* Object;
  TJSONArray* Array;
};

template <class T>
T* AddTo(const TOpen& AParent, const std::wstring& AName, std::unique_ptr<T> AValue,
         std::vector<std::u16string>& AExpected) {
  if (AParent.Object) {
    AExpected.push_back(UTF16Units(AName));
    return AParent.Object->AddPair(AName, std::move(AValue));
  }
  return AParent.Array->Add(std::move(AValue));
}

std::unique_ptr<TJSONNumber> NumberOf(std::string_view AText) {
  int64_t LInteger = 0;
  auto [LEnd, LError] = std::from_chars(AText.data(), AText.data() + AText.size(), LInteger);
  if (LError == std::errc() && LEnd == AText.data() + AText.size()) return std::make_unique<TJSONNumber>(LInteger);
  double LDouble = 0;
  std::from_chars(AText.data(), AText.data() + AText.size(), LDouble);
  return std::make_unique<TJSONNumber>(LDouble);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  TJSONObject LRoot;
  std::vector<TOpen> LOpen{{&LRoot, nullptr}};
  std::vector<std::u16string> LExpected;
  for (std::string_view LLine : FuzzLines(FuzzBytes(AData, ASize))) {
    const std::wstring LText = WideFromFuzzBytes(LLine);
    if (LLine == "{") {
      LOpen.push_back({AddTo(LOpen.back(), LText, std::make_unique<TJSONObject>(), LExpected), nullptr});
    } else if (LLine == "[") {
      LOpen.push_back({nullptr, AddTo(LOpen.back(), LText, std::make_unique<TJSONArray>(), LExpected)});
    } else if ((LLine == "}" || LLine == "]") && LOpen.size() > 1) {
      LOpen.pop_back();
    } else if (!LLine.empty() && LLine.front() == '#') {
      AddTo(LOpen.back(), LText, NumberOf(LLine.substr(1)), LExpected);
    } else {
      AddTo(LOpen.back(), LText, std::make_unique<TJSONString>(LText), LExpected);
      LExpected.push_back(UTF16Units(LText));
    }
  }
  const std::wstring LJSON = LRoot.ToJSON();
  TJSONReader LReader(LJSON);
  LReader.ReadDocument();
  FUZZ_CHECK(LReader.Strings() == LExpected);
  return 0;
}
