#include "Q3.Exceptions.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>

#include "Q3.Encodings.h"

std::wstring ClassNameOfType(const std::type_info& AType) {
  int LStatus = 0;
  std::unique_ptr<char, decltype(&std::free)> LName(
      abi::__cxa_demangle(AType.name(), nullptr, nullptr, &LStatus), &std::free);
  const char* LText = LStatus == 0 && LName ? LName.get() : AType.name();
  // Class names are ASCII identifiers (with "::" for nested ones).
  return std::wstring(LText, LText + std::char_traits<char>::length(LText));
}

std::string ExceptionWhatText(const std::wstring& AMessage) { return ToUTF8(AMessage); }
