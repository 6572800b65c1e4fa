#pragma once
// The checks of a death test's child process. The child tells its parent only
// an exit code and its error output, so each check that fails writes its name
// to stderr, and the parent's failure message ("Actual msg:") shows which one.
//
//   EXPECT_EXIT(
//       {
//         TChildChecks LChecks;
//         LChecks.Expect(LText.empty(), "the text is empty");
//         LChecks.Expect(LLines.size() == 1, "one log line");
//         ExitProcess(LChecks.ExitCode());
//       },
//       testing::ExitedWithCode(0), "");

#include <cstdio>

// Not thread-safe: the child's own thread only.
class TChildChecks {
public:
  // Returns ACondition; when it is false, writes "failed check: <AName>" to
  // stderr at once (so a later crash of the child still shows it) and makes
  // ExitCode 1.
  bool Expect(bool ACondition, const char* AName) {
    if (!ACondition) {
      std::fprintf(stderr, "failed check: %s\n", AName);
      Failed();
    }
    return ACondition;
  }
  // The same with a wide name (ASCII shows as is).
  bool Expect(bool ACondition, const wchar_t* AName) {
    if (!ACondition) {
      std::fprintf(stderr, "failed check: %ls\n", AName);
      Failed();
    }
    return ACondition;
  }
  // 0 while every check held, 1 after any failed.
  int ExitCode() const noexcept { return FFailed ? 1 : 0; }

private:
  void Failed() {
    std::fflush(stderr);
    FFailed = true;
  }

  bool FFailed = false;
};
