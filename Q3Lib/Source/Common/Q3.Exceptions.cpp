#include "Q3.Exceptions.h"

#include <string_view>

#include "Q3.Encodings.h"

namespace {

// One <source-name> of the Itanium C++ ABI ("8EOSError") at the start of
// AName, consumed; empty when there is none.
std::string_view TakeSourceName(std::string_view& AName) {
  size_t LLength = 0;
  size_t LPos = 0;
  for (; LPos < AName.size() && AName[LPos] >= '0' && AName[LPos] <= '9' && LLength <= AName.size(); ++LPos)
    LLength = LLength * 10 + (AName[LPos] - '0');
  if (LPos == 0 || LLength == 0 || LLength > AName.size() - LPos) return {};
  std::string_view LResult = AName.substr(LPos, LLength);
  AName.remove_prefix(LPos + LLength);
  return LResult;
}

// The names of classes, plain, in namespaces and nested ("St9bad_alloc",
// "N12_GLOBAL__N_16TProbeE", "NSt8ios_base7failureB5cxx11E"), read as the
// C++ runtime's demangler writes them; nothing for any other mangled name.
// The runtime's demangler reads every name, and links some 50 KB for it.
std::string DemangledClassName(std::string_view AName) {
  const bool LNested = !AName.empty() && AName.front() == 'N';
  if (LNested) AName.remove_prefix(1);
  std::string LResult;
  if (AName.substr(0, 2) == "St") {
    LResult = "std";
    AName.remove_prefix(2);
  }
  while (!AName.empty() && !(LNested && AName == "E")) {
    std::string_view LPart = TakeSourceName(AName);
    if (LPart.empty()) return {};
    if (!LResult.empty()) LResult += "::";
    if (LPart.substr(0, 10) == "_GLOBAL__N") LResult += "(anonymous namespace)";
    else LResult += LPart;
    // ABI tags of the name ("B5cxx11").
    while (!AName.empty() && AName.front() == 'B') {
      AName.remove_prefix(1);
      std::string_view LTag = TakeSourceName(AName);
      if (LTag.empty()) return {};
      LResult.append("[abi:").append(LTag).append("]");
    }
    if (!LNested) break;
  }
  if (LResult.empty() || AName != (LNested ? "E" : "")) return {};
  return LResult;
}

} // namespace

std::wstring ClassNameOfType(const std::type_info& AType) {
  std::string LName = DemangledClassName(AType.name());
  if (LName.empty()) LName = AType.name();
  // Class names are ASCII identifiers (with "::" for nested ones).
  return std::wstring(LName.begin(), LName.end());
}

std::string ExceptionWhatText(const std::wstring& AMessage) { return ToUTF8(AMessage); }
