#include "Q3.Format.Win.h"

#include <windows.h>

#include "Q3.Utils.h"

namespace {

UINT LocaleNumber(LCTYPE AType) {
  DWORD LValue = 0;
  GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, AType | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&LValue),
                  sizeof(LValue) / sizeof(wchar_t));
  return LValue;
}

// "3;0" -> 3, "3;2;0" -> 32, "3" -> 30: the encoding CURRENCYFMTW expects.
UINT GroupingNumber(const std::wstring& AGrouping) {
  UINT LResult = 0;
  for (wchar_t LChar : AGrouping)
    if (LChar >= L'0' && LChar <= L'9') LResult = LResult * 10 + (LChar - L'0');
  bool LRepeats = AGrouping.size() >= 2 && AGrouping.compare(AGrouping.size() - 2, 2, L";0") == 0;
  return LRepeats ? LResult / 10 : LResult * 10;
}

} // namespace

int UserCurrencyDecimals() { return static_cast<int>(LocaleNumber(LOCALE_ICURRDIGITS)); }

std::optional<std::wstring> UserCurrencyText(const std::wstring& APlainNumber, int ADecimals) {
  std::wstring LDecimalSep = LocaleText(LOCALE_NAME_USER_DEFAULT, LOCALE_SMONDECIMALSEP);
  std::wstring LThousandSep = LocaleText(LOCALE_NAME_USER_DEFAULT, LOCALE_SMONTHOUSANDSEP);
  std::wstring LSymbol = LocaleText(LOCALE_NAME_USER_DEFAULT, LOCALE_SCURRENCY);
  CURRENCYFMTW LFormat = {};
  LFormat.NumDigits = static_cast<UINT>(ADecimals);
  LFormat.LeadingZero = LocaleNumber(LOCALE_ILZERO);
  LFormat.Grouping = GroupingNumber(LocaleText(LOCALE_NAME_USER_DEFAULT, LOCALE_SMONGROUPING));
  LFormat.lpDecimalSep = LDecimalSep.data();
  LFormat.lpThousandSep = LThousandSep.data();
  LFormat.NegativeOrder = LocaleNumber(LOCALE_INEGCURR);
  LFormat.PositiveOrder = LocaleNumber(LOCALE_ICURRENCY);
  LFormat.lpCurrencySymbol = LSymbol.data();
  int LLength = GetCurrencyFormatEx(LOCALE_NAME_USER_DEFAULT, 0, APlainNumber.c_str(), &LFormat, nullptr, 0);
  if (LLength <= 0) return std::nullopt;
  std::wstring LResult(LLength, L'\0');
  LLength = GetCurrencyFormatEx(LOCALE_NAME_USER_DEFAULT, 0, APlainNumber.c_str(), &LFormat, LResult.data(), LLength);
  LResult.resize(LLength > 0 ? LLength - 1 : 0);
  return LResult;
}
