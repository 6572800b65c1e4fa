#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MI.CommandLine.h"

namespace {

struct TModeCase {
  const wchar_t* CommandLine;
  bool UpdateMode;
  const wchar_t* PackageUrl;  // update mode only
  const wchar_t* VersionCaption;
  int32_t Window;
};

class ModeDecision : public testing::TestWithParam<TModeCase> {};

}  // namespace

TEST_P(ModeDecision, FromTheCommandLine) {
  const TModeCase& LCase = GetParam();
  TMICommandLine LArgs = TMICommandLine::FromCommandLine(LCase.CommandLine);
  EXPECT_EQ(LCase.UpdateMode, LArgs.IsUpdateMode());
  if (LCase.UpdateMode) {
    EXPECT_EQ(LCase.PackageUrl, LArgs.UpdatePackageUrl());
  }
  EXPECT_EQ(LCase.VersionCaption, LArgs.VersionCaption());
  EXPECT_EQ(LCase.Window, LArgs.ProductWindow());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModeDecision,
    testing::Values(
        TModeCase{L"setup.exe", false, L"", L"", 0},
        TModeCase{L"", false, L"", L"", 0},
        TModeCase{L"setup.exe /update http://h/p?a=1 3.1.0 4325", true, L"http://h/p?a=1&mini_installer=1", L"v3.1.0", 4325},
        TModeCase{L"setup.exe /Update http://h/p 3.1.0 4325", true, L"http://h/p&mini_installer=1", L"v3.1.0", 4325},
        TModeCase{L"setup.exe /UPDATE http://h/p 3.1.0 4325", true, L"http://h/p&mini_installer=1", L"v3.1.0", 4325},
        TModeCase{L"setup.exe /updater http://h/p 3.1.0 4325", true, L"http://h/p&mini_installer=1", L"v3.1.0", 4325},
        // Three arguments are not enough; the version is still read.
        TModeCase{L"setup.exe /update http://h/p 3.1.0", false, L"", L"v3.1.0", 0},
        TModeCase{L"setup.exe update http://h/p 3.1.0 4325", false, L"", L"v3.1.0", 0},
        TModeCase{L"setup.exe /update http://h/p unknown 12", true, L"http://h/p&mini_installer=1", L"", 12},
        TModeCase{L"setup.exe /update http://h/p Unknown 12", true, L"http://h/p&mini_installer=1", L"", 12},
        TModeCase{L"setup.exe /update http://h/p \"\" 12", true, L"http://h/p&mini_installer=1", L"", 12},
        TModeCase{L"setup.exe /update http://h/p 3.1.0 abc", true, L"http://h/p&mini_installer=1", L"v3.1.0", 0},
        TModeCase{L"setup.exe /update http://h/p 3.1.0 0", true, L"http://h/p&mini_installer=1", L"v3.1.0", 0},
        TModeCase{L"setup.exe /update http://h/p 3.1.0 -12", true, L"http://h/p&mini_installer=1", L"v3.1.0", -12},
        TModeCase{L"setup.exe /update http://h/p 3.1.0 99999999999", true, L"http://h/p&mini_installer=1", L"v3.1.0", 0},
        TModeCase{L"setup.exe /update http://h/p?x=1&mini_installer=1 3.1.0 7 extra", true,
                  L"http://h/p?x=1&mini_installer=1", L"v3.1.0", 7},
        TModeCase{L"setup.exe /update http://h/p?x=1&MINI_INSTALLER=1 3.1.0 7", true,
                  L"http://h/p?x=1&MINI_INSTALLER=1&mini_installer=1", L"v3.1.0", 7},
        // Windows quoting: a quoted address with blanks stays one argument.
        TModeCase{L"\"C:\\Program Files\\setup.exe\" /update \"http://h/a b\" 3.1.0 5", true,
                  L"http://h/a b&mini_installer=1", L"v3.1.0", 5},
        // The window argument is the number alone: signs, limits, blanks, other digits.
        TModeCase{L"setup.exe /update u 1 +17", true, L"u&mini_installer=1", L"v1", 17},
        TModeCase{L"setup.exe /update u 1 2147483647", true, L"u&mini_installer=1", L"v1", 2147483647},
        TModeCase{L"setup.exe /update u 1 -2147483648", true, L"u&mini_installer=1", L"v1", INT32_MIN},
        TModeCase{L"setup.exe /update u 1 2147483648", true, L"u&mini_installer=1", L"v1", 0},
        TModeCase{L"setup.exe /update u 1 4294967297", true, L"u&mini_installer=1", L"v1", 0},
        TModeCase{L"setup.exe /update u 1 0x10", true, L"u&mini_installer=1", L"v1", 0},
        TModeCase{L"setup.exe /update u 1 \" 12\"", true, L"u&mini_installer=1", L"v1", 0},
        TModeCase{L"setup.exe /update u 1 -", true, L"u&mini_installer=1", L"v1", 0},
        TModeCase{L"setup.exe /update u 1 \"\"", true, L"u&mini_installer=1", L"v1", 0},
        TModeCase{L"setup.exe /update u 1 \uFF11\uFF12", true, L"u&mini_installer=1", L"v1", 0},
        // Odd quoting splits as Windows does and never makes up a window.
        TModeCase{L"setup.exe /update \"u 1 65535", false, L"", L"", 0},
        TModeCase{L"setup.exe /update \"u\\\" 1\" 2 3", true, L"u\" 1&mini_installer=1", L"v2", 3},
        TModeCase{L"setup.exe /update u\\\\\"x y\" 2 3", true, L"u\\x y&mini_installer=1", L"v2", 3},
        TModeCase{L"setup.exe \"\" \"\" \"\" \"\"", false, L"", L"", 0},
        TModeCase{L"setup.exe\t/update\tu\t1\t9", true, L"u&mini_installer=1", L"v1", 9},
        TModeCase{L"setup.exe /update", false, L"", L"", 0}));

// Arguments of any length come through whole and cost no more than their size.
TEST(CommandLineArguments, HugeArgumentsComeThroughWhole) {
  const std::wstring LAddress = L"http://h/" + std::wstring(100000, L'a');
  const std::wstring LVersion(50000, L'9');
  TMICommandLine LArgs = TMICommandLine::FromCommandLine(
      (L"setup.exe /update " + LAddress + L" " + LVersion + L" " + std::wstring(60000, L'7')).c_str());
  EXPECT_TRUE(LArgs.IsUpdateMode());
  EXPECT_EQ(LAddress + L"&mini_installer=1", LArgs.UpdatePackageUrl());
  EXPECT_EQ(L"v" + LVersion, LArgs.VersionCaption());
  EXPECT_EQ(0, LArgs.ProductWindow());
}

TEST(CommandLineArguments, NoCommandLineIsInstallMode) {
  TMICommandLine LArgs = TMICommandLine::FromCommandLine(nullptr);
  EXPECT_FALSE(LArgs.IsUpdateMode());
  EXPECT_EQ(0, LArgs.ProductWindow());
  EXPECT_EQ(L"", LArgs.VersionCaption());
}

// The program splits its command line itself, as the shell's CommandLineToArgvW
// does (that one would load the shell's libraries before the first paint).
TEST(CommandLineArguments, SplitAsTheShellSplits) {
  const wchar_t* const CLines[] = {
      L"setup.exe",
      L"setup.exe   ",
      L"setup.exe a b\tc",
      L"\"C:\\Program Files\\setup.exe\" /update",
      L"\"C:\\a\\\"b c",
      L"C:\\a\"b c\" d",
      L"\"unterminated",
      L"setup.exe \"a b\" \"\" c\"d e\"f",
      L"setup.exe a\\b a\\\\b a\\\"b a\\\\\"b\" c a\\\\\\\"b",
      L"setup.exe \"a\\\\\" b\\\\",
      L"setup.exe \"a\"\"b\" \"a\"\"\"b\" \"a\"\"\"\"b c\"",
      L"setup.exe a\"\"b a\"\"\"b a\"\"\"\"b\" c",
      L"setup.exe \"\"\"\" \"\"\"\"\"\" \"\"\"\"\"\"\"",
      L"setup.exe \"open at the end",
      L"setup.exe trailing\\",
      L"setup.exe \"\\\"\" \\\"\\\"",
      L"setup.exe\t\"\ttab\t\"\t",
      L"setup.exe \u00FC\u20AC \"\U0001F600 x\"",
  };
  for (const wchar_t* LLine : CLines) {
    int LCount = 0;
    wchar_t** LArgv = CommandLineToArgvW(LLine, &LCount);
    ASSERT_NE(nullptr, LArgv);
    std::vector<std::wstring> LExpected(LArgv + 1, LArgv + LCount);
    LocalFree(LArgv);
    EXPECT_TRUE(TMICommandLine::Split(LLine) == LExpected) << testing::PrintToString(std::wstring(LLine));
  }
  EXPECT_TRUE(TMICommandLine::Split(L"").empty());
}
