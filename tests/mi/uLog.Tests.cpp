/*
 * Checks that a written log line gets a time stamp in front of its text, that the start-up line
 * and the facade's lines of every level share that form, and that lines written by several threads
 * at once are all kept. The first test runs in the test process itself and counts on from the
 * lines already there. The other two run their body in a child process through EXPECT_EXIT, so
 * they can expect exact totals, and pass their verdict back as the exit code.
 */
#include <gmock/gmock.h>

#include <iterator>
#include <regex>
#include <thread>

#include "ChildChecks.h"
#include "Q3.Logs.h"
#include "uLog.h"

namespace {

// "dd.mm.yyyy hh:nn:ss:zzz - " before the text.
bool HasTimeStampedText(const std::wstring& ALine, const std::wstring& AText) {
  static const std::wregex LStamp(L"^\\d{2}\\.\\d{2}\\.\\d{4} \\d{2}:\\d{2}:\\d{2}:\\d{3} - ");
  std::wsmatch LMatch;
  // The pattern is anchored at the start, so the match length is where the text begins; the rest
  // must equal AText in full, not just contain it.
  return std::regex_search(ALine, LMatch, LStamp) && ALine.substr(LMatch.length()) == AText;
}

}  // namespace

TEST(WriteLogLine, AppendsTimeStampedLines) {
  size_t LBefore = CopyLogLines().size();
  WriteLogLine(L"first");
  WriteLogLine(L"");
  auto LLines = CopyLogLines();
  ASSERT_EQ(LBefore + 2, LLines.size());
  EXPECT_TRUE(HasTimeStampedText(LLines[LBefore], L"first")) << LLines[LBefore];
  EXPECT_TRUE(HasTimeStampedText(LLines[LBefore + 1], L"")) << LLines[LBefore + 1];
}

// The test exe carries no version resource: its version reads 0.0.
const wchar_t* const CStartUpAndFacadeLines[] = {L"mi_tests.exe 0.0 Initialization", L"one", L"two", L"three",
                                                 L"four", L"Exception EConvertError message: five"};

TEST(uLogDeathTest, StartUpLineThenFacadeLinesOfEveryLevelLookAlike) {
  EXPECT_EXIT(
      {
        InitializeLogModule();
        Log::d(L"one");
        Log::i(L"two");
        Log::w(L"three");
        Log::e(L"four");
        Log::Exception(EConvertError(L"five"), L"HttpGet");
        auto LLines = CopyLogLines();
        TChildChecks LChecks;
        if (LChecks.Expect(LLines.size() == std::size(CStartUpAndFacadeLines), "six log lines"))
          for (size_t I = 0; I < LLines.size(); ++I)
            LChecks.Expect(HasTimeStampedText(LLines[I], CStartUpAndFacadeLines[I]), CStartUpAndFacadeLines[I]);
        FinalizeLogModule();
        ExitProcess(LChecks.ExitCode());
      },
      testing::ExitedWithCode(0), "");
}

TEST(uLogDeathTest, ConcurrentWritersLoseNoLine) {
  // One start line plus 4 threads with 250 lines each makes 1001; a line lost between threads
  // turns the exit code into 1.
  EXPECT_EXIT(
      {
        WriteLogLine(L"start");
        std::vector<std::thread> LThreads;
        for (int T = 0; T < 4; ++T)
          LThreads.emplace_back([] { for (int I = 0; I < 250; ++I) WriteLogLine(L"w"); });
        for (auto& LThread : LThreads) LThread.join();
        ExitProcess(CopyLogLines().size() == 1001 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
