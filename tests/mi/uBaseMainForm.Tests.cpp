#include <windows.h>

#include <gtest/gtest.h>

#include "Q3.Utils.h"
#include "TempFolder.h"
#include "uBaseMainForm.h"

namespace {

struct TServerErrorCase {
  const char* Bytes;
  size_t Size;
  const wchar_t* Expected;
};

#define CASE(text, expected) TServerErrorCase{text, sizeof(text) - 1, expected}
constexpr wchar_t CGeneric[] = L"Unable to download installer.";

class ReadServerErrorTest : public testing::TestWithParam<TServerErrorCase> {};

}  // namespace

TEST_P(ReadServerErrorTest, FirstLineDecidesTheMessage) {
  TTempFolder LFolder;
  const std::wstring LFile = LFolder.Path() + L"\\kv_1234.exe";
  LFolder.WriteFile(L"kv_1234.exe", std::string(GetParam().Bytes, GetParam().Size));
  std::wstring LSlot = CGeneric;
  TfmBaseMainForm::ReadServerError(LFile, LSlot);
  EXPECT_EQ(GetParam().Expected, LSlot);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadServerErrorTest,
    testing::Values(CASE("error|The link has expired|", L"The link has expired"),
                    CASE("error|The link has expired|\r\nmore", L"The link has expired"),
                    CASE("error|no closing bar", L"no closing bar"),
                    CASE(" error| spaced text |x", L" spaced text "), CASE("error |x|", CGeneric),
                    CASE("error||", CGeneric), CASE("error|   |", CGeneric), CASE("ERROR|x", CGeneric),
                    CASE("xerror|x", CGeneric), CASE("<html>404</html>\nerror|x|", CGeneric), CASE("", CGeneric),
                    CASE("\xEF\xBB\xBF" "error|\xC3\xA9tape|", L"\u00e9tape"),
                    CASE("\xFF\xFE" "e\0r\0r\0o\0r\0|\0o\0k\0|\0", L"ok")));

TEST(ReadServerError, MissingFileKeepsTheSlot) {
  std::wstring LSlot = CGeneric;
  TfmBaseMainForm::ReadServerError(L"C:\\does\\not\\exist.exe", LSlot);
  EXPECT_EQ(CGeneric, LSlot);
}
