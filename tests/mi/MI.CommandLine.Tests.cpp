#include <gtest/gtest.h>

#include "MI.CommandLine.h"

namespace {

struct TModeCase {
  const wchar_t* CommandLine;
  bool UpdateMode;
  const wchar_t* PackageUrl;  // update mode only
  const wchar_t* VersionCaption;
  intptr_t Window;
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
  EXPECT_EQ(LCase.Window, reinterpret_cast<intptr_t>(LArgs.ProductWindow()));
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
                  L"http://h/a b&mini_installer=1", L"v3.1.0", 5}));
