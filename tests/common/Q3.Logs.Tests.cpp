#include <gtest/gtest.h>

#include <thread>

#include "DebugOutputCapture.h"
#include "Q3.Logs.h"
#include "Q3.Services.h"
#include "RecordingLogService.h"

// At global scope, like the product's classes, so its name is plain "TFoo".
class TFoo {
public:
  virtual ~TFoo() = default;
};

namespace {

using TLines = std::vector<std::pair<std::wstring, TLogLevel>>;

class LogFacade : public testing::Test {
protected:
  void SetUp() override { Recorder().Clear(); }
  TLines Lines() { return Recorder().Lines(); }
};

}  // namespace

TEST_F(LogFacade, LevelsAndFormatting) {
  Log::d(L"100%", {});
  Log::i(L"%d files in %s", {3, L"C:\\Temp"});
  Log::w(L"plain %d text");
  Log::e(L"%s!", {L"boom"});
  EXPECT_EQ((TLines{{L"100%", 1}, {L"3 files in C:\\Temp", 2}, {L"plain %d text", 3}, {L"boom!", 4}}), Lines());
}

TEST_F(LogFacade, MismatchedFormatRaisesToTheCaller) {
  EXPECT_THROW(Log::d(L"%d", {L"text"}), EConvertError);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(LogFacade, TaggedDebugLinesNameTheInstance) {
  TFoo LFoo;
  const std::wstring LObj = Log::ObjToString(&LFoo);
  Log::d(L"Tag", &LFoo, L"Run", L"msg");
  Log::d(L"Tag", &LFoo, L"", L"msg");
  Log::d(L"Tag", &LFoo, L"msg");
  Log::d(L"Tag", static_cast<TFoo*>(nullptr), L"msg");
  EXPECT_EQ((TLines{{L"Tag (" + LObj + L".Run): msg", 1},
                    {L"Tag (" + LObj + L"): msg", 1},
                    {L"Tag (" + LObj + L"): msg", 1},
                    {L"Tag (Nil): msg", 1}}),
            Lines());
}

TEST(LogObjToString, NilOrClassAtUpperHexAddress) {
  TFoo LFoo;
  wchar_t LAddress[16];
  swprintf(LAddress, 16, L"%8X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(&LFoo)));
  EXPECT_EQ(L"Nil", Log::ObjToString(static_cast<TFoo*>(nullptr)));
  EXPECT_EQ(std::wstring(L"TFoo@") + LAddress + L")", Log::ObjToString(&LFoo));
}

TEST_F(LogFacade, ExceptionLinesCarryClassAndMessageButNotTheMethod) {
  EConvertError LEmpty(L"");
  Log::Exception(LEmpty, L"HttpGet");
  EListError LWithTrace(L"Item not found");
  LWithTrace.SetStackTrace(L"at frame 1");
  Log::Exception(LWithTrace, L"");
  EXPECT_EQ((TLines{{L"Exception EConvertError message: ", 5},
                    {L"Exception EListError message: Item not found", 5},
                    {L"at frame 1", 5}}),
            Lines());
}

TEST_F(LogFacade, TimeStampHasMinuteSecondMillisecondUnpadded) {
  Log::TimeStamp(L"tick");
  TLines LLines = Lines();
  ASSERT_EQ(1u, LLines.size());
  int LMin = -1, LSec = -1, LMs = -1;
  wchar_t LRest[16] = {};
  ASSERT_EQ(4, swscanf(LLines[0].first.c_str(), L"%d:%d:%d %15ls", &LMin, &LSec, &LMs, LRest));
  EXPECT_TRUE(LMin >= 0 && LMin < 60 && LSec >= 0 && LSec < 60 && LMs >= 0 && LMs < 1000);
  EXPECT_STREQ(L"tick", LRest);
  EXPECT_EQ(1, LLines[0].second);
}

TEST(LogFacadeDeathTest, SilentUntilAServiceIsRegistered) {
  EXPECT_EXIT(
      {
        TRecordingLogService* LService = new TRecordingLogService;
        LService->AddRef();
        Log::d(L"%d", {L"mismatch is never formatted"});
        Log::Exception(EListError(L"x"), L"");
        TQ3Services::Add(ILoggingService::Guid, LService);
        Log::i(L"after");
        TLines LLines = LService->Lines();
        ExitProcess(LLines == TLines{{L"after", 2}} ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Both threads start logging together while the facade's cache is still empty.
void LogFromTwoThreadsAndExit() {
  TRecordingLogService* LService = new TRecordingLogService;
  LService->AddRef();
  TQ3Services::Add(ILoggingService::Guid, LService);
  HANDLE LGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto LWorker = [LGo](const wchar_t* AText) {
    WaitForSingleObject(LGo, INFINITE);
    for (int I = 0; I < 200; ++I) Log::i(AText);
  };
  std::thread LA(LWorker, L"a"), LB(LWorker, L"b");
  SetEvent(LGo);
  LA.join();
  LB.join();
  TQ3Services::Remove(ILoggingService::Guid);
  Log::i(L"cached");  // the facade keeps what it found
  ExitProcess(LService->Lines().size() == 401 ? 0 : 1);
}

TEST(LogFacadeDeathTest, TwoThreadsLoggingTheirFirstLineAtOnce) {
  EXPECT_EXIT(LogFromTwoThreadsAndExit(), testing::ExitedWithCode(0), "");
}

TEST(HLogTrace, ClassNameMethodAndMessageGoToTheDebuggerOutput) {
  TDebugOutputCapture LCapture;
  TFoo LFoo;
  HLog(LFoo, L"x");
  HLog(LFoo, L"x", L"Run");
  EXPECT_EQ((std::vector<std::wstring>{L"TFoo: x", L"TFoo.Run: x"}),
            LCapture.Texts());
}
