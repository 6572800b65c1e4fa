// Registry reads: the text of string values of every form, and what counts as no text.
#include "TestNet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Q3.Registry.h"

namespace {

// The bytes of AText in UTF-16, with the null that writers usually store when ANull.
std::string StoredText(std::wstring AText, bool ANull = true) {
  if (ANull) AText.push_back(L'\0');
  return std::string(reinterpret_cast<const char*>(AText.data()), AText.size() * sizeof(wchar_t));
}

// A value as RegSetValueExW stores it: its type and its bytes exactly.
struct TStoredValue {
  const wchar_t* Name;
  DWORD Type;
  std::string Bytes;
  std::optional<std::wstring> Expected;
};

// A key of its own under HKEY_CURRENT_USER, deleted with its values afterwards.
class RegistryTest : public testing::Test {
protected:
  void SetUp() override {
    FSubKey = L"Software\\TradewellTests\\Registry_" + std::to_wstring(GetCurrentProcessId());
    HKEY LKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, FSubKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &LKey,
                              nullptr),
              ERROR_SUCCESS);
    FKey.Reset(LKey);
  }
  void TearDown() override {
    FKey.Reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, FSubKey.c_str());
  }

  void Store(const TStoredValue& AValue) {
    ASSERT_EQ(RegSetValueExW(FKey.Get(), AValue.Name, 0, AValue.Type, reinterpret_cast<const BYTE*>(AValue.Bytes.data()),
                             static_cast<DWORD>(AValue.Bytes.size())),
              ERROR_SUCCESS);
  }

  std::wstring FSubKey;
  TScopedRegKey FKey;
};

TEST_F(RegistryTest, ReadRegistryString_TextOfStringValuesOnly) {
  const DWORD CNumber = 42;
  const TStoredValue CValues[] = {
      {L"Inno Setup: App Path", REG_SZ, StoredText(L"C:\\Program Files (x86)\\Tradewell"),
       L"C:\\Program Files (x86)\\Tradewell"},
      {L"Expandable", REG_EXPAND_SZ, StoredText(L"%SystemRoot%\\x"), L"%SystemRoot%\\x"},
      {L"Unterminated", REG_SZ, StoredText(L"no null", false), L"no null"},
      {L"Empty", REG_SZ, StoredText(L""), L""},
      {L"Embedded null", REG_SZ, StoredText(std::wstring(L"a\0b", 3)), L"a"},
      {L"Number", REG_DWORD, std::string(reinterpret_cast<const char*>(&CNumber), sizeof(CNumber)), std::nullopt},
      {L"Binary", REG_BINARY, std::string("t\0e\0x\0t\0", 8), std::nullopt},
      {L"List", REG_MULTI_SZ, StoredText(std::wstring(L"a\0b\0", 4)), std::nullopt},
  };
  for (const TStoredValue& LValue : CValues) Store(LValue);
  for (const TStoredValue& LValue : CValues)
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, FSubKey, LValue.Name), LValue.Expected) << Narrow(LValue.Name);
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, FSubKey, L"Missing"), std::nullopt);
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, FSubKey + L"\\Missing", L"Empty"), std::nullopt);
}

TEST_F(RegistryTest, OpenRegistryKey_EmptyOwnerForAMissingKey) {
  EXPECT_TRUE(OpenRegistryKey(HKEY_CURRENT_USER, FSubKey));
  EXPECT_FALSE(OpenRegistryKey(HKEY_CURRENT_USER, FSubKey + L"\\Missing"));
}

} // namespace
