// The native build's answer to what the formatter asks of the system: a fixed
// currency format (two decimals, the number followed by " EUR").
#include "Q3.Format.Win.h"

int UserCurrencyDecimals() { return 2; }

std::optional<std::wstring> UserCurrencyText(const std::wstring& APlainNumber, int) {
  return APlainNumber + L" EUR";
}
