#pragma once
// What the formatter asks of the system: the user's currency format, which only
// the m placeholder follows. The formatter itself needs nothing else of the
// system; Q3.Format.Win.cpp answers from the user's locale. Any thread.

#include <optional>
#include <string>

// The number of decimals of the user's currency format.
int UserCurrencyDecimals();
// APlainNumber ("-1234.50": "-", digits, "." and ADecimals decimals) in the
// user's currency format (symbol, separators, negative form); nothing when the
// system cannot format it.
std::optional<std::wstring> UserCurrencyText(const std::wstring& APlainNumber, int ADecimals);
