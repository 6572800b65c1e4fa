// Runtime class names, as logs and analytics reports show them: the names the
// C++ runtime's demangler gives, for the kinds of classes errors and windows
// have, and the mangled name for any other type.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <ios>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>

#include "Q3.SysUtils.h"

namespace {

// The unnamed namespace becomes part of the demangled name, so "(anonymous namespace)::TProbe" is
// expected. A pointer to this class and a unique_ptr of it serve below as types that stay mangled.
class TProbe {};

struct TOuter {
  struct TInner {};
};

std::wstring RuntimeDemangled(const std::type_info& AType) {
  int LStatus = 0;
  // Given a null buffer, __cxa_demangle allocates the text with malloc, so it has to be released
  // with free, not delete.
  std::unique_ptr<char, decltype(&std::free)> LName(abi::__cxa_demangle(AType.name(), nullptr, nullptr, &LStatus),
                                                    &std::free);
  // The result is null unless the status is 0, so the pointer may be read only in that case;
  // otherwise the mangled name stands in.
  std::string LText = LStatus == 0 ? LName.get() : AType.name();
  return std::wstring(LText.begin(), LText.end());
}

struct TNameCase {
  const std::type_info& Type;
  const wchar_t* Name;
};

} // namespace

namespace Q3Probe {
class EProbeError : public Exception {
public:
  using Exception::Exception;
};
} // namespace Q3Probe

TEST(ClassNameOf, NamesAsTheRuntimesDemangler) {
  const TNameCase CCases[] = {
      {typeid(EOSError), L"EOSError"},
      {typeid(EConvertError), L"EConvertError"},
      {typeid(Q3Probe::EProbeError), L"Q3Probe::EProbeError"},
      {typeid(TProbe), L"(anonymous namespace)::TProbe"},
      {typeid(TOuter::TInner), L"(anonymous namespace)::TOuter::TInner"},
      {typeid(std::bad_alloc), L"std::bad_alloc"},
      {typeid(std::out_of_range), L"std::out_of_range"},
      {typeid(std::system_error), L"std::system_error"},
      {typeid(std::ios_base::failure), L"std::ios_base::failure[abi:cxx11]"},
  };
  for (const TNameCase& LCase : CCases) {
    // The literal pins the exact text, while the next check ties it to what the runtime's
    // demangler really gives.
    EXPECT_EQ(ClassNameOfType(LCase.Type), LCase.Name);
    EXPECT_EQ(ClassNameOfType(LCase.Type), RuntimeDemangled(LCase.Type));
  }
  EXPECT_EQ(ClassNameOf(EOSError(5)), L"EOSError");
}

TEST(ClassNameOf, OtherTypesKeepTheirMangledName) {
  // type_info objects live until the program ends, so keeping their addresses in the list is
  // sound.
  for (const std::type_info* LType : {&typeid(int), &typeid(std::unique_ptr<TProbe>), &typeid(TProbe*)}) {
    std::string LMangled = LType->name();
    EXPECT_EQ(ClassNameOfType(*LType), std::wstring(LMangled.begin(), LMangled.end()));
  }
}
