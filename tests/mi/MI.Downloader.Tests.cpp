// The download worker and the downloader against loopback servers, on the
// interface thread of the test process: what the progress receiver sees, what
// ends up in the target file and in the error-text slot, the retry window,
// cancel, kill and the failures before an attempt.
#include "LoopbackHttpServer.h"
#include "TestNet.h"
#include "TempFolder.h"

#include <gmock/gmock.h>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include "MI.Downloader.h"
#include "Q3.Classes.h"
#include "Q3.Utils.h"

using testing::HasSubstr;

namespace {

// Timings short enough for tests; the product uses 1000 ms for both.
constexpr UINT CFastTick = 50;



std::wstring RefusedURL() { return Format(L"http://127.0.0.1:%d/file", {static_cast<int>(UnusedLoopbackPort())}); }

// A body that arrives slowly, a piece every 20 ms: data that keeps flowing for
// about ten seconds, far longer than a test that stops it needs, and short
// enough that a stop that does not work fails the test instead of hanging it.
constexpr int64_t CTrickleSize = 2 * 1024 * 1024;
TLoopbackAnswer Trickle() { return TLoopbackAnswer::Generated(CTrickleSize).SetPieceSize(4096).SetPieceDelay(20); }

// One call of a progress receiver, with the retry state read inside the call.
struct TReport {
  int64_t TotalSize;
  int64_t Readed;
  int32_t SecondsLeft;
  int32_t RetryIndex;
  DWORD Tick;
};

bool IsRetryTick(const TReport& AReport) { return AReport.TotalSize == -1 && AReport.Readed == -1; }

class TDownloaderTest : public testing::Test {
protected:
  void SetUp() override {
    InitInterfaceThread();
    FServer.Answer("/slow", Trickle());
  }
  void TearDown() override {
    // The folder goes away with the fixture; a file still open would stay.
    if (LongFileExists(Target())) {
      EXPECT_TRUE(DeleteFileW(Target().c_str())) << "still open: " << GetLastError();
    }
  }

  std::wstring Target() const { return FFolder.Path() + L"\\setup.exe"; }

  // A receiver that records every report with the sender's retry state.
  TOnProgressEvent Recorder(std::vector<TReport>& AReports) {
    return [&AReports](TObject* ASender, int64_t ATotalSize, int64_t AReaded) {
      auto* LDownloader = dynamic_cast<TDownloader*>(ASender);
      EXPECT_NE(LDownloader, nullptr) << "the sender of a downloader's reports is the downloader";
      int32_t LTimeout = LDownloader ? LDownloader->GetRetryTimeout() : 0;
      int32_t LIndex = LDownloader ? LDownloader->GetRetryIndex() : 0;
      AReports.push_back({ATotalSize, AReaded, LTimeout - LIndex, LIndex, GetTickCount()});
    };
  }

  static std::string ReadWhole(const std::wstring& AFileName) {
    TScopedFileHandle LFile(CreateFileW(AFileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!LFile) {
      ADD_FAILURE() << "cannot open " << Narrow(AFileName) << ": " << GetLastError();
      return {};
    }
    std::string LContent;
    char LBuffer[65536];
    DWORD LRead = 0;
    while (ReadFile(LFile.Get(), LBuffer, sizeof(LBuffer), &LRead, nullptr) && LRead > 0) LContent.append(LBuffer, LRead);
    return LContent;
  }

  static int64_t FileSize(const std::wstring& AFileName) {
    WIN32_FILE_ATTRIBUTE_DATA LData;
    if (!GetFileAttributesExW(AFileName.c_str(), GetFileExInfoStandard, &LData)) return -1;
    return (static_cast<int64_t>(LData.nFileSizeHigh) << 32) | LData.nFileSizeLow;
  }

  // Runs a worker the test owns until it ends (dispatching meanwhile), at most
  // ATimeoutMs; returns whether it ended.
  static bool RunOwned(TDownloadThread& AWorker, DWORD ATimeoutMs) {
    AWorker.Start();
    return WaitDispatching(AWorker.Handle(), ATimeoutMs) == WAIT_OBJECT_0;
  }

  TTempFolder FFolder;
  TLoopbackHttpServer FServer;
};

// ---------------------------------------------------------------------------
// Completed downloads

struct TAnswerCase {
  const char* Name;
  TLoopbackAnswer Answer;
  std::string Body;
  // TotalSize of every report before the final one; no reports before it when 0.
  int64_t ProgressTotal;
};

TEST_F(TDownloaderTest, CompletedAnswers_FileHoldsTheBodyAndFinalReportCarriesItsSize) {
  const std::string LBody = TLoopbackHttpServer::PatternBytes(0, 300000);
  const std::string LPage = "<html><body><h1>404 Not Found</h1></body></html>";
  const TAnswerCase CCases[] = {
      {"length announced", TLoopbackAnswer::Text(200, LBody, "application/octet-stream"), LBody, 300000},
      {"chunked, no length", TLoopbackAnswer::Text(200, LBody).SetFraming(TLoopbackFraming::Chunked), LBody, -1},
      {"until close, no length", TLoopbackAnswer::Text(200, LBody).SetFraming(TLoopbackFraming::CloseDelimited), LBody, -1},
      {"empty 200", TLoopbackAnswer::Text(200, ""), "", -1},
      {"404 with a page", TLoopbackAnswer::Text(404, LPage, "text/html"), LPage, 0},
      {"500 with a page", TLoopbackAnswer::Text(500, "error|maintenance"), "error|maintenance", 0},
  };
  for (const TAnswerCase& LCase : CCases) {
    SCOPED_TRACE(LCase.Name);
    FServer.ClearRequests();
    FServer.Answer("/file", LCase.Answer);
    std::vector<TReport> LReports;
    std::wstring LSlot = L"stale text";
    {
      TDownloader LDownloader(FServer.URL("/file"), Target());
      LDownloader.SetRetryTimeout(30).SetProgressCallback(Recorder(LReports)).SetErrorStr(&LSlot);
      LDownloader.SetProgressInterval(0);
      LDownloader.StartDownload();
      EXPECT_EQ(LDownloader.GetRetryIndex(), 0);
    }
    EXPECT_EQ(LSlot, L"");
    EXPECT_EQ(ReadWhole(Target()), LCase.Body);
    const auto LSize = static_cast<int64_t>(LCase.Body.size());
    ASSERT_FALSE(LReports.empty());
    EXPECT_EQ(LReports.back().TotalSize, LSize);
    EXPECT_EQ(LReports.back().Readed, LSize);
    if (LCase.ProgressTotal == 0) {
      EXPECT_EQ(LReports.size(), 1u) << "statuses of 300 and above report no progress";
    } else {
      ASSERT_GE(LReports.size(), 2u);
      EXPECT_EQ(LReports.front().Readed, 0) << "the first report comes when the body begins";
      int64_t LLast = -1;
      for (size_t LIndex = 0; LIndex + 1 < LReports.size(); ++LIndex) {
        EXPECT_EQ(LReports[LIndex].TotalSize, LCase.ProgressTotal);
        EXPECT_GE(LReports[LIndex].Readed, LLast);
        LLast = LReports[LIndex].Readed;
      }
      EXPECT_EQ(LLast, LSize) << "a report after the last piece, then the final one";
    }
    // One attempt: an empty URL-encoded form posted, nothing else of our own.
    ASSERT_EQ(FServer.RequestCount(), 1u);
    TLoopbackRequest LRequest = FServer.Requests().front();
    EXPECT_EQ(LRequest.Method, "POST");
    EXPECT_EQ(LRequest.Body, "");
    EXPECT_EQ(LRequest.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(LRequest.HasHeader("Range"));
    EXPECT_THAT(LRequest.Header("User-Agent"), HasSubstr("mi_tests"));
  }
}

TEST_F(TDownloaderTest, RedirectedPost_ContinuesAsGetToTheFile) {
  FServer.RedirectChain("/go", 2, 302, "/file");
  FServer.Answer("/file", TLoopbackAnswer::Text(200, "package"));
  std::wstring LSlot;
  TDownloader LDownloader(FServer.URL("/go"), Target());
  LDownloader.SetErrorStr(&LSlot).StartDownload();
  EXPECT_EQ(LSlot, L"");
  EXPECT_EQ(ReadWhole(Target()), "package");
  std::vector<TLoopbackRequest> LRequests = FServer.Requests();
  ASSERT_EQ(LRequests.size(), 3u);
  EXPECT_EQ(LRequests.back().Method, "GET");
  EXPECT_EQ(LRequests.back().Target, "/file");
}

TEST_F(TDownloaderTest, OneReportPerIntervalAtMost) {
  // 4 MiB at full speed, then a pause and the rest: with the product's one
  // second gate the body's start, a report after the pause, the final report
  // and at most a few more on a slow machine get through, a second apart.
  FServer.Answer("/file", TLoopbackAnswer::Generated(8 * 1024 * 1024).SetStall(4 * 1024 * 1024, 1200));
  std::vector<TReport> LReports;
  TDownloader LDownloader(FServer.URL("/file"), Target());
  LDownloader.SetProgressCallback(Recorder(LReports)).StartDownload();
  ASSERT_GE(LReports.size(), 3u);
  EXPECT_LT(LReports.size(), 10u) << "128 pieces, hardly any reported";
  EXPECT_EQ(LReports.front().Readed, 0);
  // The gate opens a second after the last report left the worker; the
  // receiver sees it later by however long the interface thread took to run
  // it, which on a busy machine may be a good part of a second. Without the
  // gate pieces would come milliseconds apart.
  for (size_t LIndex = 1; LIndex + 1 < LReports.size(); ++LIndex)
    EXPECT_GE(LReports[LIndex].Tick - LReports[LIndex - 1].Tick, 400u);
  EXPECT_EQ(LReports.back().Readed, 8 * 1024 * 1024);
  EXPECT_EQ(FileSize(Target()), 8 * 1024 * 1024);
}

// ---------------------------------------------------------------------------
// The retry window

struct TWindowCase {
  int32_t RetryTimeout;
  int32_t ExpectedWindow;
};

TEST_F(TDownloaderTest, NoConnection_TicksCountDownToZeroThenStartDownloadReturns) {
  const TWindowCase CCases[] = {{3, 3}, {1, 1}, {0, 1}, {-3, 1}};
  for (const TWindowCase& LCase : CCases) {
    SCOPED_TRACE(testing::Message() << "SetRetryTimeout(" << LCase.RetryTimeout << ")");
    std::vector<TReport> LReports;
    std::wstring LSlot;
    TDownloader LDownloader(RefusedURL(), Target());
    LDownloader.SetRetryTimeout(LCase.RetryTimeout).SetProgressCallback(Recorder(LReports)).SetErrorStr(&LSlot);
    LDownloader.SetRetryTickInterval(CFastTick);
    EXPECT_EQ(LDownloader.GetRetryTimeout(), LCase.ExpectedWindow);
    const DWORD LStart = GetTickCount();
    LDownloader.StartDownload();
    const DWORD LElapsed = GetTickCount() - LStart;

    ASSERT_EQ(LReports.size(), static_cast<size_t>(LCase.ExpectedWindow + 1));
    for (size_t LIndex = 0; LIndex < LReports.size(); ++LIndex) {
      EXPECT_TRUE(IsRetryTick(LReports[LIndex])) << LReports[LIndex].TotalSize << ", " << LReports[LIndex].Readed;
      EXPECT_EQ(LReports[LIndex].SecondsLeft, LCase.ExpectedWindow - static_cast<int32_t>(LIndex));
    }
    EXPECT_GE(LElapsed, (LCase.ExpectedWindow + 1) * CFastTick * 8 / 10);
    EXPECT_LT(LElapsed, 10000u);
    EXPECT_THAT(Narrow(LSlot), HasSubstr("(error 12029)")) << "the last failure's text as the client words it";
  }
}

TEST_F(TDownloaderTest, FastFailures_AttemptsArePacedAtOnePerTick) {
  // A server that refuses or hangs up fails an attempt in a few milliseconds;
  // unpaced, a window of ten ticks would see hundreds of attempts.
  FServer.Answer("/hangup", TLoopbackAnswer::Text(200, "").SetHangUp());
  std::vector<TReport> LReports;
  std::wstring LSlot;
  TDownloader LDownloader(FServer.URL("/hangup"), Target());
  LDownloader.SetRetryTimeout(10).SetProgressCallback(Recorder(LReports)).SetErrorStr(&LSlot);
  LDownloader.SetRetryTickInterval(CFastTick);
  LDownloader.StartDownload();
  ASSERT_EQ(LReports.size(), 11u) << "the window itself is unchanged";
  // One attempt at once, then one per tick of the eleven: generously bounded.
  EXPECT_GE(FServer.RequestCount(), 3u);
  EXPECT_LE(FServer.RequestCount(), 20u);
  EXPECT_FALSE(LSlot.empty());
}

TEST_F(TDownloaderTest, RefusedConnection_WorkerPausesBetweenAttempts_KillEndsThePauseAtOnce) {
  struct TPaceCase {
    const char* Name;
    DWORD RetryPause;
    // The worker is killed this long after its first failure.
    DWORD KillAfter;
    size_t MinAttempts;
    size_t MaxAttempts;
  };
  const TPaceCase CCases[] = {
      {"a second's worth of 50 ms pauses", 50, 1000, 5, 30},
      {"killed during a pause of a minute", 60000, 100, 1, 1},
  };
  for (const TPaceCase& LCase : CCases) {
    SCOPED_TRACE(LCase.Name);
    size_t LAttempts = 0;
    DWORD LFirstFailure = 0;
    TDownloadThread LWorker(RefusedURL(), Target());
    LWorker.SetRetryPause(LCase.RetryPause)->SetOnErrorCallback([&](TObject*) {
      if (++LAttempts == 1) LFirstFailure = GetTickCount();
    });
    LWorker.Start();
    for (int LTry = 0; LTry < 1000 && LAttempts == 0; ++LTry) WaitDispatching(LWorker.Handle(), 10);
    ASSERT_GE(LAttempts, 1u);
    WaitDispatching(LWorker.Handle(), LCase.KillAfter - std::min(LCase.KillAfter, GetTickCount() - LFirstFailure));
    const DWORD LKilledAt = GetTickCount();
    LWorker.Kill(false);
    ASSERT_EQ(WaitDispatching(LWorker.Handle(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_LT(GetTickCount() - LKilledAt, 2000u) << "the pause ends with the kill";
    EXPECT_GE(LAttempts, LCase.MinAttempts);
    EXPECT_LE(LAttempts, LCase.MaxAttempts);
  }
}

TEST_F(TDownloaderTest, EveryTransferCutShort_RenewedWindowsAreBounded) {
  // Data flows in every attempt, so each one closes the window the previous
  // failure opened; without a bound the download would never end.
  FServer.Answer("/file", TLoopbackAnswer::Generated(100000).SetDropAfter(20000));
  std::vector<TReport> LReports;
  std::wstring LSlot;
  TDownloader LDownloader(FServer.URL("/file"), Target());
  LDownloader.SetRetryTimeout(100).SetProgressCallback(Recorder(LReports)).SetErrorStr(&LSlot);
  LDownloader.SetRetryTickInterval(CFastTick).SetProgressInterval(0);
  LDownloader.StartDownload();
  // The first window, MaxRetryRenewals renewed ones, and the failure that
  // would have renewed it once more.
  EXPECT_EQ(FServer.RequestCount(), static_cast<size_t>(TDownloader::MaxRetryRenewals + 2));
  EXPECT_THAT(Narrow(LSlot), HasSubstr("(error ")) << "the last failure's text";
  EXPECT_TRUE(std::none_of(LReports.begin(), LReports.end(), [](const TReport& AReport) { return AReport.Readed > 20000; }));
}

TEST_F(TDownloaderTest, NoSlot_FailuresAndSuccessWriteNoText) {
  {
    std::vector<TReport> LReports;
    TDownloader LDownloader(RefusedURL(), Target());
    LDownloader.SetRetryTimeout(2).SetProgressCallback(Recorder(LReports)).SetRetryTickInterval(CFastTick);
    LDownloader.StartDownload();
    EXPECT_EQ(LReports.size(), 3u);
  }
  FServer.Answer("/file", TLoopbackAnswer::Text(200, "abc"));
  TDownloader LDownloader(FServer.URL("/file"), Target());
  LDownloader.StartDownload();
  EXPECT_EQ(ReadWhole(Target()), "abc");
}

TEST_F(TDownloaderTest, BodyCutShortThenServed_DataClosesTheWindowAndSlotEndsEmpty) {
  const uint64_t CSize = 200000;
  // The first answer ends after a quarter of its announced length; the next one
  // keeps the client waiting long enough for the window to tick (twenty ticks'
  // time, so a busy machine still gets two of them in).
  FServer.Enqueue("/file", TLoopbackAnswer::Generated(CSize).SetDropAfter(CSize / 4));
  FServer.Answer("/file", TLoopbackAnswer::Generated(CSize).SetHeaderDelay(20 * CFastTick));
  std::vector<TReport> LReports;
  std::wstring LSlot;
  TDownloader LDownloader(FServer.URL("/file"), Target());
  LDownloader.SetRetryTimeout(100).SetProgressCallback(Recorder(LReports)).SetErrorStr(&LSlot);
  LDownloader.SetRetryTickInterval(CFastTick).SetProgressInterval(0);
  LDownloader.StartDownload();

  EXPECT_EQ(LSlot, L"");
  EXPECT_EQ(LDownloader.GetRetryIndex(), 0);
  EXPECT_EQ(ReadWhole(Target()), TLoopbackHttpServer::PatternBytes(0, CSize));
  EXPECT_EQ(FServer.RequestCount(), 2u);

  auto LFirstTick = std::find_if(LReports.begin(), LReports.end(), IsRetryTick);
  ASSERT_NE(LFirstTick, LReports.end()) << "the cut-off answer opened the window";
  EXPECT_TRUE(std::none_of(LReports.begin(), LFirstTick, [](const TReport& AReport) { return AReport.Readed > int64_t(CSize / 4); }));
  auto LAfterTicks = std::find_if_not(LFirstTick, LReports.end(), IsRetryTick);
  ASSERT_NE(LAfterTicks, LReports.end());
  EXPECT_GE(LAfterTicks - LFirstTick, 2) << "ticks while the second answer is delayed";
  for (auto LTick = LFirstTick; LTick != LAfterTicks; ++LTick)
    EXPECT_EQ(LTick->SecondsLeft, 100 - (LTick - LFirstTick));
  EXPECT_EQ(LAfterTicks->Readed, 0);
  EXPECT_EQ(LAfterTicks->RetryIndex, 0) << "the first report of the new attempt closed the window";
  EXPECT_TRUE(std::none_of(LAfterTicks, LReports.end(), IsRetryTick)) << "no tick once data flowed again";
}

TEST_F(TDownloaderTest, LaterFailure_OpensAFullWindowAgain) {
  // Fail, succeed in delivering some data (window closed), fail again: the
  // countdown restarts at the full window. Each delayed answer lasts twenty
  // ticks, so a busy machine still ticks in each window.
  FServer.Enqueue("/file", TLoopbackAnswer::Generated(100000).SetDropAfter(0));
  FServer.Enqueue("/file", TLoopbackAnswer::Generated(100000).SetHeaderDelay(20 * CFastTick).SetDropAfter(50000));
  FServer.Answer("/file", TLoopbackAnswer::Generated(100000).SetHeaderDelay(20 * CFastTick));
  std::vector<TReport> LReports;
  TDownloader LDownloader(FServer.URL("/file"), Target());
  LDownloader.SetRetryTimeout(50).SetProgressCallback(Recorder(LReports)).SetRetryTickInterval(CFastTick);
  LDownloader.SetProgressInterval(0).StartDownload();
  EXPECT_EQ(FileSize(Target()), 100000);
  // Runs of ticks, each starting at the full window.
  std::vector<int32_t> LFirstOfRun;
  for (size_t LIndex = 0; LIndex < LReports.size(); ++LIndex)
    if (IsRetryTick(LReports[LIndex]) && (LIndex == 0 || !IsRetryTick(LReports[LIndex - 1])))
      LFirstOfRun.push_back(LReports[LIndex].SecondsLeft);
  EXPECT_THAT(LFirstOfRun, testing::ElementsAre(50, 50));
}

// ---------------------------------------------------------------------------
// Resuming a broken transfer

constexpr char CStrongTag[] = "\"pkg-v1\"";
constexpr char CModified[] = "Sun, 06 Nov 1994 08:49:37 GMT";
constexpr char CAnswerDate[] = "Mon, 07 Nov 1994 08:49:37 GMT";

// The package as a server of static files sends it: whole, with AValidators,
// and its rest to a Range request whose If-Range still names them.
TLoopbackAnswer StaticPackage(uint64_t ASize, const TLoopbackHeaders& AValidators) {
  TLoopbackAnswer LAnswer = TLoopbackAnswer::Generated(ASize).SetServesRanges();
  for (const auto& [LName, LValue] : AValidators) LAnswer.AddHeader(LName, LValue);
  return LAnswer;
}

// A connection reset after AAfterBytes of the answer's bytes; the pause before
// it lets the client read all that came before (a reset drops what is unread).
TLoopbackAnswer ResetAfter(TLoopbackAnswer AAnswer, int64_t AAfterBytes) {
  return AAnswer.SetStall(AAfterBytes, 300).SetResetAfter(AAfterBytes);
}

bool IsProgressReport(const TReport& AReport) { return !IsRetryTick(AReport); }

// A reset fails the read in progress, and the client's reads wait for a full
// buffer: what it was filling is lost and asked for again. Generously bounded.
constexpr int64_t CReadPiece = 256 * 1024;

TEST_F(TDownloaderTest, BrokenTransfer_NextAttemptAsksForTheRestAndAppendsIt) {
  constexpr int64_t CSize = 4 * 1024 * 1024;
  struct TResumeCase {
    const char* Name;
    TLoopbackHeaders Validators;
    std::string IfRange;
    // The address the download starts at; it redirects to /file or is /file.
    const char* Start;
    // How many bytes each broken answer sends before its connection resets.
    std::vector<int64_t> Breaks;
  };
  const TResumeCase CCases[] = {
      {"strong tag, reset at 90 %", {{"ETag", CStrongTag}}, CStrongTag, "/file", {CSize * 9 / 10}},
      {"date older than the answer, reset at 90 %",
       {{"Last-Modified", CModified}, {"Date", CAnswerDate}},
       CModified,
       "/file",
       {CSize * 9 / 10}},
      {"tag and date: the tag", {{"ETag", CStrongTag}, {"Last-Modified", CModified}, {"Date", CAnswerDate}},
       CStrongTag, "/file", {CSize / 2}},
      {"redirected post: the rest from the package's own address", {{"ETag", CStrongTag}}, CStrongTag, "/go",
       {CSize / 3}},
      {"broken twice", {{"ETag", CStrongTag}}, CStrongTag, "/file", {CSize / 4, CSize / 2}},
  };
  FServer.RedirectChain("/go", 1, 302, "/file");
  for (const TResumeCase& LCase : CCases) {
    SCOPED_TRACE(LCase.Name);
    FServer.ClearRequests();
    const uint64_t LSentBefore = FServer.BodyBytesSent();
    for (int64_t LBreak : LCase.Breaks)
      FServer.Enqueue("/file", ResetAfter(StaticPackage(CSize, LCase.Validators), LBreak));
    FServer.Answer("/file", StaticPackage(CSize, LCase.Validators));
    std::vector<TReport> LReports;
    std::wstring LSlot;
    {
      TDownloader LDownloader(FServer.URL(LCase.Start), Target());
      LDownloader.SetRetryTimeout(30).SetProgressCallback(Recorder(LReports)).SetErrorStr(&LSlot);
      LDownloader.SetRetryTickInterval(CFastTick).SetProgressInterval(0);
      LDownloader.StartDownload();
    }
    EXPECT_EQ(LSlot, L"");
    EXPECT_TRUE(ReadWhole(Target()) == TLoopbackHttpServer::PatternBytes(0, CSize)) << "the file is the package";
    // Each break's rest once more at most: the brief's budget is 12 % for a break at 90 %.
    EXPECT_LE(FServer.BodyBytesSent() - LSentBefore, static_cast<uint64_t>(CSize + CSize * 12 / 100));

    std::vector<TLoopbackRequest> LRequests = FServer.Requests();
    const bool LRedirected = std::string(LCase.Start) != "/file";
    ASSERT_EQ(LRequests.size(), LCase.Breaks.size() + 1 + (LRedirected ? 1 : 0));
    EXPECT_EQ(LRequests.front().Method, "POST");
    EXPECT_EQ(LRequests.front().Target, LCase.Start);
    for (const TLoopbackRequest& LRequest : LRequests) {
      if (LRequest.Method == "POST") {
        EXPECT_FALSE(LRequest.HasHeader("Range"));
        EXPECT_FALSE(LRequest.HasHeader("If-Range"));
      }
    }
    // Where each rest begins: what the file held, which is what arrived
    // before the reset less the piece the client was reading when it came.
    std::vector<int64_t> LHeld;
    for (size_t LIndex = 0; LIndex < LCase.Breaks.size(); ++LIndex) {
      const TLoopbackRequest& LResume = LRequests[LRequests.size() - LCase.Breaks.size() + LIndex];
      EXPECT_EQ(LResume.Method, "GET");
      EXPECT_EQ(LResume.Target, "/file");
      EXPECT_EQ(LResume.Header("If-Range"), LCase.IfRange);
      EXPECT_FALSE(LResume.HasHeader("Content-Type")) << "a GET without a form";
      const std::string LRange = LResume.Header("Range");
      ASSERT_EQ(LRange.rfind("bytes=", 0), 0u) << LRange;
      ASSERT_EQ(LRange.back(), '-') << LRange;
      const int64_t LFrom = std::stoll(LRange.substr(6));
      const int64_t LSent = (LHeld.empty() ? 0 : LHeld.back()) + LCase.Breaks[LIndex];
      EXPECT_LE(LFrom, LSent);
      EXPECT_GT(LFrom, LSent - CReadPiece) << "at most the piece being read is lost";
      LHeld.push_back(LFrom);
    }
    // The progress counts the whole package and goes on from the bytes held.
    int64_t LLast = 0;
    for (const TReport& LReport : LReports) {
      if (!IsProgressReport(LReport)) continue;
      EXPECT_EQ(LReport.TotalSize, CSize);
      EXPECT_GE(LReport.Readed, LLast) << "never back below what the file holds";
      LLast = LReport.Readed;
    }
    for (int64_t LFrom : LHeld)
      EXPECT_TRUE(std::any_of(LReports.begin(), LReports.end(), [&](const TReport& AReport) {
        return IsProgressReport(AReport) && AReport.Readed == LFrom;
      })) << "a report where the rest begins, at " << LFrom;
    ASSERT_FALSE(LReports.empty());
    EXPECT_EQ(LReports.back().TotalSize, CSize);
    EXPECT_EQ(LReports.back().Readed, CSize);
  }
}

TEST_F(TDownloaderTest, BrokenTransferThatCannotBeResumed_NextAttemptPostsAgain) {
  constexpr int64_t CSize = 1024 * 1024;
  struct TStartOverCase {
    const char* Name;
    TLoopbackAnswer First;
  };
  const TStartOverCase CCases[] = {
      {"no validator", TLoopbackAnswer::Generated(CSize).SetServesRanges()},
      {"weak tag only", StaticPackage(CSize, {{"ETag", "W/\"pkg-v1\""}})},
      {"date in the answer's second", StaticPackage(CSize, {{"Last-Modified", CModified}, {"Date", CModified}})},
      {"date without the answer's date", StaticPackage(CSize, {{"Last-Modified", CModified}})},
      {"no length", StaticPackage(CSize, {{"ETag", CStrongTag}}).SetFraming(TLoopbackFraming::Chunked)},
      {"an error page", TLoopbackAnswer::Text(503, std::string(CSize, 'x')).AddHeader("ETag", CStrongTag)},
  };
  for (const TStartOverCase& LCase : CCases) {
    SCOPED_TRACE(LCase.Name);
    FServer.ClearRequests();
    FServer.Enqueue("/file", ResetAfter(LCase.First, CSize / 2 - 1000));
    FServer.Answer("/file", StaticPackage(CSize, {{"ETag", CStrongTag}}));
    std::wstring LSlot;
    {
      TDownloader LDownloader(FServer.URL("/file"), Target());
      LDownloader.SetRetryTimeout(30).SetErrorStr(&LSlot).SetRetryTickInterval(CFastTick);
      LDownloader.StartDownload();
    }
    EXPECT_EQ(LSlot, L"");
    EXPECT_TRUE(ReadWhole(Target()) == TLoopbackHttpServer::PatternBytes(0, CSize));
    std::vector<TLoopbackRequest> LRequests = FServer.Requests();
    ASSERT_EQ(LRequests.size(), 2u);
    for (const TLoopbackRequest& LRequest : LRequests) {
      EXPECT_EQ(LRequest.Method, "POST");
      EXPECT_FALSE(LRequest.HasHeader("Range"));
      EXPECT_FALSE(LRequest.HasHeader("If-Range"));
    }
  }
}

TEST_F(TDownloaderTest, ResumeAnsweredWithoutTheRest_AWholePackageReplacesTheFile_AnythingElseStartsOver) {
  constexpr int64_t CSize = 1024 * 1024;
  constexpr int64_t CBreak = CSize / 2;
  const std::string LPackage = TLoopbackHttpServer::PatternBytes(0, CSize);
  const std::string LNewPackage = TLoopbackHttpServer::PatternBytes(7, CSize + 5000);
  // A 206 with the bytes AFirst to ALast of the package and that Content-Range
  // for a package of ALength bytes.
  auto LPart = [&](int64_t AFirst, int64_t ALast, int64_t ALength) {
    return TLoopbackAnswer::Text(206, LPackage.substr(AFirst, ALast - AFirst + 1), "application/octet-stream")
        .AddHeader("Content-Range", "bytes " + std::to_string(AFirst) + "-" + std::to_string(ALast) + "/" +
                                        std::to_string(ALength));
  };
  struct TAnswerToResume {
    const char* Name;
    TLoopbackAnswer Answer;
    // What the file holds at the end.
    std::string Expected;
    // The attempt after the resume posts again.
    bool PostsAgain;
  };
  const TAnswerToResume CCases[] = {
      {"a server that ignores Range: the whole package, 200",
       TLoopbackAnswer::Generated(CSize).AddHeader("ETag", CStrongTag), LPackage, false},
      {"a changed package: the new one whole, 200",
       TLoopbackAnswer::Text(200, LNewPackage, "application/octet-stream")
           .AddHeader("ETag", "\"pkg-v2\"")
           .SetServesRanges(),
       LNewPackage, false},
      {"range not satisfiable",
       TLoopbackAnswer::Text(416, "").AddHeader("Content-Range", "bytes */" + std::to_string(CSize)), LPackage, true},
      {"a part from another byte", LPart(0, CSize / 4 - 1, CSize), LPackage, true},
      // Right to its last byte: only where it starts is wrong.
      {"a part that starts before the bytes held", LPart(CBreak - 4096, CSize - 1, CSize), LPackage, true},
      {"a part of another length", LPart(CBreak, CSize - 1, CSize + 1), LPackage, true},
      {"a server error", TLoopbackAnswer::Text(500, "error|busy|"), LPackage, true},
  };
  for (const TAnswerToResume& LCase : CCases) {
    SCOPED_TRACE(LCase.Name);
    FServer.ClearRequests();
    FServer.Enqueue("/file", ResetAfter(StaticPackage(CSize, {{"ETag", CStrongTag}}), CBreak));
    FServer.Enqueue("/file", LCase.Answer);
    FServer.Answer("/file", StaticPackage(CSize, {{"ETag", CStrongTag}}));
    std::vector<TReport> LReports;
    std::wstring LSlot;
    {
      TDownloader LDownloader(FServer.URL("/file"), Target());
      LDownloader.SetRetryTimeout(30).SetProgressCallback(Recorder(LReports)).SetErrorStr(&LSlot);
      LDownloader.SetRetryTickInterval(CFastTick).SetProgressInterval(0);
      LDownloader.StartDownload();
    }
    EXPECT_EQ(LSlot, L"");
    EXPECT_TRUE(ReadWhole(Target()) == LCase.Expected) << "size " << FileSize(Target());
    std::vector<TLoopbackRequest> LRequests = FServer.Requests();
    ASSERT_EQ(LRequests.size(), LCase.PostsAgain ? 3u : 2u);
    EXPECT_EQ(LRequests[0].Method, "POST");
    EXPECT_EQ(LRequests[1].Method, "GET");
    EXPECT_EQ(LRequests[1].Header("Range"), "bytes=" + std::to_string(CBreak) + "-");
    EXPECT_EQ(LRequests[1].Header("If-Range"), CStrongTag);
    if (LCase.PostsAgain) {
      EXPECT_EQ(LRequests[2].Method, "POST");
      EXPECT_FALSE(LRequests[2].HasHeader("Range"));
      EXPECT_FALSE(LRequests[2].HasHeader("If-Range"));
    }
    ASSERT_FALSE(LReports.empty());
    EXPECT_EQ(LReports.back().TotalSize, static_cast<int64_t>(LCase.Expected.size()));
    EXPECT_EQ(LReports.back().Readed, static_cast<int64_t>(LCase.Expected.size()));
    // A part taken that overlaps the bytes held would count them twice.
    for (const TReport& LReport : LReports) {
      if (IsProgressReport(LReport) && LReport.TotalSize >= 0) {
        EXPECT_LE(LReport.Readed, LReport.TotalSize) << "progress past the whole package";
      }
    }
  }
}

TEST_F(TDownloaderTest, StopDownloadWhileTheRestArrives_LeavesNoFileBehind) {
  constexpr int64_t CSize = 1024 * 1024;
  FServer.Enqueue("/file", ResetAfter(StaticPackage(CSize, {{"ETag", CStrongTag}}), CSize / 2));
  // The rest trickles in for seconds.
  FServer.Answer("/file", StaticPackage(CSize, {{"ETag", CStrongTag}}).SetPieceSize(4096).SetPieceDelay(20));
  bool LGoneAtOnce = false;
  bool LStopped = false;
  TDownloader LDownloader(FServer.URL("/file"), Target());
  LDownloader.SetRetryTimeout(30).SetRetryTickInterval(CFastTick).SetProgressInterval(0);
  LDownloader.SetProgressCallback([&](TObject*, int64_t, int64_t AReaded) {
    if (LStopped || AReaded < CSize / 2 + 20000) return;
    LStopped = true;
    LDownloader.StopDownload();
    LGoneAtOnce = !LongFileExists(Target());
  });
  LDownloader.StartDownload();
  ASSERT_TRUE(LStopped);
  EXPECT_EQ(FServer.Requests().back().Method, "GET") << "stopped while the rest arrived";
  EXPECT_TRUE(LGoneAtOnce) << "closed and deleted before StopDownload returned";
  EXPECT_FALSE(LongFileExists(Target()));
}

// ---------------------------------------------------------------------------
// Cancel, stop and kill

enum class TWhichButton { Progress, Marquee };

struct TCancelCase {
  const char* Name;
  TWhichButton Button;
  TModalResult Result;
};

// Either page's button stops the download, with Cancel or with Abort.
const TCancelCase CCancelCases[] = {
    {"progress page button, Cancel", TWhichButton::Progress, mrCancel},
    {"marquee page button, Abort", TWhichButton::Marquee, mrAbort},
};

TEST_F(TDownloaderTest, CancelWhileDataFlows_StopsWithinAboutASecondAfterOneLastReport) {
  for (const TCancelCase& LCase : CCancelCases) {
    SCOPED_TRACE(LCase.Name);
    TButton LCancel;
    TButton LCancelMarq;
    TButton& LPressed = LCase.Button == TWhichButton::Progress ? LCancel : LCancelMarq;
    std::wstring LSlot = L"untouched";
    std::vector<TReport> LReports;
    DWORD LPressedAt = 0;
    size_t LReportsBefore = 0;
    TDownloader LDownloader(FServer.URL("/slow"), Target());
    LDownloader.SetRetryTimeout(30).SetErrorStr(&LSlot).SetCancelBtn(&LCancel).SetCancelMarqBtn(&LCancelMarq);
    LDownloader.SetProgressCallback([&](TObject* ASender, int64_t ATotalSize, int64_t AReaded) {
      Recorder(LReports)(ASender, ATotalSize, AReaded);
      if (LPressedAt == 0) {
        // What the form does when the user confirms the cancel.
        LPressed.SetModalResult(LCase.Result);
        LPressedAt = GetTickCount();
        LReportsBefore = LReports.size();
      }
    });
    LDownloader.StartDownload();
    const DWORD LStopped = GetTickCount() - LPressedAt;

    ASSERT_NE(LPressedAt, 0u);
    // The trickle would go on for ten seconds; a busy machine may delay the
    // report that sees the cancel, and the time the receiver saw the first one.
    EXPECT_LT(LStopped, 8000u) << "one report interval, generously";
    EXPECT_GE(LStopped, 400u) << "the cancel is seen at the next report, a second later, not at once";
    ASSERT_EQ(LReports.size(), LReportsBefore + 1) << "exactly one last report after the cancel";
    EXPECT_EQ(LReports.back().TotalSize, CTrickleSize);
    EXPECT_GT(LReports.back().Readed, 0);
    EXPECT_EQ(LSlot, L"untouched");
    // Kept for the caller, who deletes it; nothing written after the last report.
    EXPECT_EQ(FileSize(Target()), LReports.back().Readed);
    EXPECT_EQ(ReadWhole(Target()), TLoopbackHttpServer::PatternBytes(0, static_cast<size_t>(LReports.back().Readed)));
  }
}

TEST_F(TDownloaderTest, CancelDuringTheRetryWindow_EndsTheDownloadAtTheNextTick) {
  for (const TCancelCase& LCase : CCancelCases) {
    SCOPED_TRACE(LCase.Name);
    TButton LCancel;
    TButton LCancelMarq;
    TButton& LPressed = LCase.Button == TWhichButton::Progress ? LCancel : LCancelMarq;
    std::vector<TReport> LReports;
    std::wstring LSlot;
    TDownloader LDownloader(RefusedURL(), Target());
    // A window of a hundred ticks: running out would take five seconds.
    LDownloader.SetRetryTimeout(100).SetErrorStr(&LSlot).SetCancelBtn(&LCancel).SetCancelMarqBtn(&LCancelMarq);
    LDownloader.SetRetryTickInterval(CFastTick);
    LDownloader.SetProgressCallback([&](TObject* ASender, int64_t ATotalSize, int64_t AReaded) {
      Recorder(LReports)(ASender, ATotalSize, AReaded);
      LPressed.SetModalResult(LCase.Result);
    });
    LDownloader.StartDownload();
    const DWORD LEnded = GetTickCount();
    ASSERT_FALSE(LReports.empty());
    EXPECT_EQ(LReports.size(), 1u) << "the tick after the cancel ends the download without a report";
    EXPECT_LT(LEnded - LReports.front().Tick, 2500u) << "long before the window would run out";
    EXPECT_THAT(Narrow(LSlot), HasSubstr("(error 12029)")) << "the slot keeps the failure";
  }
}

TEST_F(TDownloaderTest, CancelledWorker_IsKilled) {
  TButton LCancel;
  LCancel.SetModalResult(mrCancel);
  std::vector<int64_t> LReaded;
  std::wstring LSlot = L"untouched";
  TDownloadThread LWorker(FServer.URL("/slow"), Target());
  LWorker.SetProgressCallback([&](TObject* ASender, int64_t, int64_t AReaded) {
    EXPECT_EQ(ASender, static_cast<TObject*>(&LWorker)) << "the worker's own reports carry the worker";
    LReaded.push_back(AReaded);
  });
  LWorker.SetCancelBtn(&LCancel)->SetErrorStr(&LSlot);
  ASSERT_TRUE(RunOwned(LWorker, 10000));
  EXPECT_TRUE(LWorker.IsKilled());
  EXPECT_THAT(LReaded, testing::ElementsAre(0)) << "the report that saw the cancel still came";
  EXPECT_EQ(LSlot, L"untouched");
  EXPECT_EQ(FileSize(Target()), 0);
}

TEST_F(TDownloaderTest, NoProgressCallback_NoCancelChecksAndNoResumeNotices) {
  FServer.Answer("/file", TLoopbackAnswer::Generated(500000).SetPieceSize(4096));
  TButton LCancel;
  LCancel.SetModalResult(mrCancel);
  int LResumes = 0;
  TDownloadThread LWorker(FServer.URL("/file"), Target());
  LWorker.SetCancelBtn(&LCancel)->SetCancelMarqBtn(&LCancel)->SetProgressInterval(0);
  LWorker.SetOnResumeCallback([&](TObject*) { ++LResumes; });
  ASSERT_TRUE(RunOwned(LWorker, 10000));
  EXPECT_FALSE(LWorker.IsKilled());
  EXPECT_EQ(LResumes, 0);
  EXPECT_EQ(FileSize(Target()), 500000);
}

TEST_F(TDownloaderTest, StopDownload_LeavesNoFileBehind) {
  bool LGoneAtOnce = false;
  std::wstring LSlot = L"untouched";
  std::vector<TReport> LReports;
  TDownloader LDownloader(FServer.URL("/slow"), Target());
  LDownloader.SetErrorStr(&LSlot).SetProgressInterval(0);
  LDownloader.SetProgressCallback([&](TObject* ASender, int64_t ATotalSize, int64_t AReaded) {
    Recorder(LReports)(ASender, ATotalSize, AReaded);
    if (AReaded >= 40000 && !LGoneAtOnce) {
      // The wizard closing during the download.
      LDownloader.StopDownload();
      LGoneAtOnce = !LongFileExists(Target());
    }
  });
  LDownloader.StartDownload();
  EXPECT_TRUE(LGoneAtOnce) << "closed and deleted before StopDownload returned";
  EXPECT_FALSE(LongFileExists(Target()));
  EXPECT_EQ(LSlot, L"untouched");
}

TEST_F(TDownloaderTest, KillWithDeletion_WhileTheWorkerIsBlockedInARead) {
  // The server pauses mid-body; under Wine the blocked read does not return on
  // the abort, so the kill must not wait for it and the data that arrives later
  // must not bring the file back.
  FServer.Answer("/file", TLoopbackAnswer::Generated(1024 * 1024).SetStall(128 * 1024, 5000));
  std::atomic<int64_t> LReaded{0};
  TDownloadThread LWorker(FServer.URL("/file"), Target());
  LWorker.SetProgressInterval(0)->SetProgressCallback([&](TObject*, int64_t, int64_t AReaded) { LReaded = AReaded; });
  LWorker.Start();
  for (int LTry = 0; LTry < 400 && LReaded < 128 * 1024; ++LTry) WaitDispatching(LWorker.Handle(), 50);
  ASSERT_EQ(LReaded, 128 * 1024);
  ASSERT_TRUE(LongFileExists(Target()));
  const DWORD LStart = GetTickCount();
  LWorker.Kill(true);
  // Well inside the stall: a kill that waited for the read would take seconds.
  EXPECT_LT(GetTickCount() - LStart, 2000u);
  EXPECT_TRUE(LWorker.IsKilled());
  EXPECT_FALSE(LongFileExists(Target()));
  ASSERT_EQ(WaitDispatching(LWorker.Handle(), 70000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_FALSE(LongFileExists(Target()));
  EXPECT_EQ(LReaded, 128 * 1024) << "no report once killed in the middle of a read";
}

TEST_F(TDownloaderTest, KillWithoutDeletion_KeepsThePartialFile) {
  TDownloadThread LWorker(FServer.URL("/slow"), Target());
  std::wstring LSlot = L"untouched";
  LWorker.SetProgressInterval(0)->SetErrorStr(&LSlot);
  LWorker.SetProgressCallback([&](TObject*, int64_t, int64_t AReaded) {
    if (AReaded >= 20000) LWorker.Kill(false);
  });
  ASSERT_TRUE(RunOwned(LWorker, 10000));
  EXPECT_TRUE(LWorker.IsKilled());
  EXPECT_EQ(LSlot, L"untouched") << "an attempt ended by a kill counts for nothing";
  EXPECT_GE(FileSize(Target()), 20000);
}

// ---------------------------------------------------------------------------
// The package cannot be written

// A writer that passes the first AAllowed bytes to the file and then fails
// with AError, as a disk that fills up or a file that is taken away.
TWriteFileEvent FailingWriter(DWORD AError, int64_t AAllowed) {
  auto LWritten = std::make_shared<int64_t>(0);
  return [AError, AAllowed, LWritten](HANDLE AFile, const char* AData, DWORD ACount, DWORD& AWrittenNow) {
    if (*LWritten + ACount > AAllowed) {
      SetLastError(AError);
      return false;
    }
    *LWritten += ACount;
    return WriteFile(AFile, AData, ACount, &AWrittenNow, nullptr) != FALSE;
  };
}

std::wstring WriteFailureText(DWORD AError) {
  return SysErrorMessage(AError) + L" (error " + std::to_wstring(AError) + L")";
}

std::wstring FreeSpaceText(int64_t ANeeded, int64_t AFree) {
  return L"The disk has too little free space for the setup package: it needs " + std::to_wstring(ANeeded) +
         L" bytes, and " + std::to_wstring(AFree) + L" bytes are free.";
}

TEST_F(TDownloaderTest, WriteFailure_EndsAtOnceWithTheSystemsText_NoRetryWindow) {
  struct TWriteCase {
    const char* Name;
    DWORD Error;
    int64_t Allowed;
  };
  const TWriteCase CCases[] = {
      {"disk full at the first piece", ERROR_DISK_FULL, 0},
      {"disk full after 64 KiB", ERROR_DISK_FULL, 65536},
      {"access denied", ERROR_ACCESS_DENIED, 16384},
  };
  FServer.Answer("/file", TLoopbackAnswer::Generated(300000));
  for (const TWriteCase& LCase : CCases) {
    SCOPED_TRACE(LCase.Name);
    FServer.ClearRequests();
    std::vector<TReport> LReports;
    std::wstring LSlot;
    {
      TDownloader LDownloader(FServer.URL("/file"), Target());
      LDownloader.SetRetryTimeout(30).SetProgressCallback(Recorder(LReports)).SetErrorStr(&LSlot);
      LDownloader.SetRetryTickInterval(CFastTick).SetProgressInterval(0);
      LDownloader.SetWriteFile(FailingWriter(LCase.Error, LCase.Allowed));
      LDownloader.StartDownload();
      EXPECT_EQ(LDownloader.GetRetryIndex(), 0);
    }
    EXPECT_FALSE(SysErrorMessage(LCase.Error).empty());
    EXPECT_EQ(LSlot, WriteFailureText(LCase.Error));
    EXPECT_EQ(FServer.RequestCount(), 1u) << "no further attempt";
    EXPECT_TRUE(std::none_of(LReports.begin(), LReports.end(), IsRetryTick)) << "no retry window";
    // The pieces before the failing one stay for the caller, who deletes the file.
    EXPECT_GE(FileSize(Target()), 0);
    EXPECT_LE(FileSize(Target()), LCase.Allowed);
  }
}

// Needs a folder on a file system of a few KiB (tests/support/on-tiny-fs.sh mounts one
// as root and names it in TRADEWELL_TINY_FS_DIR); elsewhere it is skipped. A
// package of known length is refused by the disk's own free space before a
// byte is written; one without a length fills the disk.
TEST_F(TDownloaderTest, WriteFailure_OnARealFullFileSystem) {
  wchar_t LFolder[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"TRADEWELL_TINY_FS_DIR", LFolder, MAX_PATH))
    GTEST_SKIP() << "no tiny file system (TRADEWELL_TINY_FS_DIR)";
  const std::wstring LTarget = std::wstring(LFolder) + L"\\setup.exe";
  constexpr int64_t CSize = 4 * 1024 * 1024;
  ULARGE_INTEGER LFree{};
  ASSERT_TRUE(GetDiskFreeSpaceExW((std::wstring(LFolder) + L"\\").c_str(), &LFree, nullptr, nullptr));
  ASSERT_LT(LFree.QuadPart, static_cast<uint64_t>(CSize));
  struct TFullCase {
    const char* Name;
    TLoopbackAnswer Answer;
    std::wstring Slot;
    int64_t MaxWritten;
  };
  const TFullCase CCases[] = {
      {"length announced", TLoopbackAnswer::Generated(CSize),
       FreeSpaceText(CSize, static_cast<int64_t>(LFree.QuadPart)), 0},
      {"no length", TLoopbackAnswer::Generated(CSize).SetFraming(TLoopbackFraming::Chunked),
       WriteFailureText(ERROR_DISK_FULL), CSize - 1},
  };
  for (const TFullCase& LCase : CCases) {
    SCOPED_TRACE(LCase.Name);
    FServer.ClearRequests();
    FServer.Answer("/file", LCase.Answer);
    std::vector<TReport> LReports;
    std::wstring LSlot;
    {
      TDownloader LDownloader(FServer.URL("/file"), LTarget);
      LDownloader.SetRetryTimeout(30).SetProgressCallback(Recorder(LReports)).SetErrorStr(&LSlot);
      LDownloader.SetRetryTickInterval(CFastTick);
      LDownloader.StartDownload();
    }
    EXPECT_EQ(LSlot, LCase.Slot);
    EXPECT_EQ(FServer.RequestCount(), 1u);
    EXPECT_TRUE(std::none_of(LReports.begin(), LReports.end(), IsRetryTick));
    EXPECT_LE(FileSize(LTarget), LCase.MaxWritten);
    EXPECT_TRUE(DeleteFileW(LTarget.c_str())) << GetLastError();
  }
}

// ---------------------------------------------------------------------------
// The package does not fit

constexpr int64_t CSmallCap = 100000;

std::wstring TooLargeText(int64_t ALength, int64_t ACap) {
  return L"The setup package is " + std::to_wstring(ALength) + L" bytes, more than the " + std::to_wstring(ACap) +
         L" bytes the installer accepts.";
}

std::wstring PastTheCapText(int64_t ACap) {
  return L"The setup package is larger than the " + std::to_wstring(ACap) + L" bytes the installer accepts.";
}

// A free-space query that reports AFree bytes (none: the system cannot tell),
// recording the folders it was asked about.
TFreeSpaceEvent FreeSpace(std::optional<int64_t> AFree, std::shared_ptr<std::vector<std::wstring>> AAsked = nullptr) {
  return [AFree, AAsked](const std::wstring& AFolder, int64_t& AResult) {
    if (AAsked) AAsked->push_back(AFolder);
    if (AFree) AResult = *AFree;
    return AFree.has_value();
  };
}

// A package over the cap, or one whose known length the disk cannot hold,
// ends the download at once with its reason: no retry window, nothing more
// asked of the server, and for a known length nothing written at all.
TEST_F(TDownloaderTest, PackageThatDoesNotFit_EndsAtOnceWithItsReason_NoRetryWindow) {
  const std::string LOver = TLoopbackHttpServer::PatternBytes(0, CSmallCap + 1);
  const std::string LAtCap = TLoopbackHttpServer::PatternBytes(0, CSmallCap);
  struct TFitCase {
    const char* Name;
    TLoopbackAnswer Answer;
    std::optional<int64_t> Free;
    // Empty: the download completes with the whole body.
    std::wstring Slot;
    int64_t MaxWritten;
  };
  const TFitCase CCases[] = {
      {"announced over the cap", TLoopbackAnswer::Generated(CSmallCap + 1), std::nullopt,
       TooLargeText(CSmallCap + 1, CSmallCap), 0},
      {"announced at the cap", TLoopbackAnswer::Generated(CSmallCap), std::nullopt, L"", CSmallCap},
      {"an error page over the cap", TLoopbackAnswer::Text(404, LOver, "text/html"), std::nullopt,
       TooLargeText(CSmallCap + 1, CSmallCap), 0},
      {"chunked past the cap", TLoopbackAnswer::Text(200, LOver).SetFraming(TLoopbackFraming::Chunked),
       std::nullopt, PastTheCapText(CSmallCap), CSmallCap},
      {"until close far past the cap",
       TLoopbackAnswer::Generated(3 * CSmallCap).SetFraming(TLoopbackFraming::CloseDelimited), std::nullopt,
       PastTheCapText(CSmallCap), CSmallCap},
      {"chunked up to the cap", TLoopbackAnswer::Text(200, LAtCap).SetFraming(TLoopbackFraming::Chunked),
       std::nullopt, L"", CSmallCap},
      {"a byte more than the disk holds", TLoopbackAnswer::Generated(50000), 49999, FreeSpaceText(50000, 49999), 0},
      {"just what the disk holds", TLoopbackAnswer::Generated(50000), 50000, L"", 50000},
      {"free space unknown", TLoopbackAnswer::Generated(50000), std::nullopt, L"", 50000},
      {"no length, no free space to check against",
       TLoopbackAnswer::Generated(50000).SetFraming(TLoopbackFraming::Chunked), 10, L"", 50000},
  };
  for (const TFitCase& LCase : CCases) {
    SCOPED_TRACE(LCase.Name);
    FServer.ClearRequests();
    FServer.Answer("/file", LCase.Answer);
    auto LAsked = std::make_shared<std::vector<std::wstring>>();
    std::vector<TReport> LReports;
    std::wstring LSlot = L"stale text";
    {
      TDownloader LDownloader(FServer.URL("/file"), Target());
      LDownloader.SetRetryTimeout(30).SetProgressCallback(Recorder(LReports)).SetErrorStr(&LSlot);
      LDownloader.SetRetryTickInterval(CFastTick).SetProgressInterval(0).SetMaxSize(CSmallCap);
      LDownloader.SetFreeSpace(FreeSpace(LCase.Free, LAsked));
      LDownloader.StartDownload();
      EXPECT_EQ(LDownloader.GetRetryIndex(), 0);
    }
    EXPECT_EQ(LSlot, LCase.Slot);
    EXPECT_EQ(FServer.RequestCount(), 1u) << "no further attempt";
    EXPECT_TRUE(std::none_of(LReports.begin(), LReports.end(), IsRetryTick)) << "no retry window";
    EXPECT_LE(FileSize(Target()), LCase.MaxWritten);
    if (LCase.Slot.empty()) {
      EXPECT_EQ(FileSize(Target()), LCase.MaxWritten) << "the whole body";
    }
    for (const std::wstring& LFolder : *LAsked) EXPECT_EQ(LFolder, FFolder.Path()) << "the target's own disk";
  }
}

// A resumed download needs room for the rest only, not for the bytes held.
TEST_F(TDownloaderTest, ResumedRest_NeedsRoomForWhatIsMissingOnly) {
  constexpr int64_t CSize = 1024 * 1024;
  FServer.Enqueue("/file", ResetAfter(StaticPackage(CSize, {{"ETag", CStrongTag}}), CSize / 2));
  FServer.Answer("/file", StaticPackage(CSize, {{"ETag", CStrongTag}}));
  // Room for the whole package at first, then a byte less.
  auto LQueries = std::make_shared<int>(0);
  std::wstring LSlot;
  {
    TDownloader LDownloader(FServer.URL("/file"), Target());
    LDownloader.SetRetryTimeout(30).SetErrorStr(&LSlot).SetRetryTickInterval(CFastTick);
    LDownloader.SetFreeSpace([LQueries](const std::wstring&, int64_t& AFree) {
      AFree = ++*LQueries == 1 ? CSize : CSize - 1;
      return true;
    });
    LDownloader.StartDownload();
  }
  EXPECT_EQ(LSlot, L"");
  EXPECT_EQ(*LQueries, 2);
  std::vector<TLoopbackRequest> LRequests = FServer.Requests();
  ASSERT_EQ(LRequests.size(), 2u);
  EXPECT_EQ(LRequests[1].Method, "GET") << "the rest was asked for";
  EXPECT_TRUE(ReadWhole(Target()) == TLoopbackHttpServer::PatternBytes(0, CSize));
}

// The product's cap is 1 GiB: a gigabyte and a byte is refused at its
// announced length, a gigabyte passes the cap (and meets the free space).
// Neither body is sent beyond what the socket takes before the refusal.
TEST_F(TDownloaderTest, ProductCapIsOneGibibyte) {
  EXPECT_EQ(TDownloadThread::DefaultMaxSize, 1073741824);
  constexpr int64_t CGiB = 1073741824;
  struct TCapCase {
    int64_t Size;
    std::wstring Slot;
  };
  const TCapCase CCases[] = {
      {CGiB + 1, TooLargeText(CGiB + 1, CGiB)},
      {CGiB, FreeSpaceText(CGiB, 1000)},
  };
  for (const TCapCase& LCase : CCases) {
    SCOPED_TRACE(LCase.Size);
    FServer.Answer("/file", TLoopbackAnswer::Generated(static_cast<uint64_t>(LCase.Size)));
    std::wstring LSlot;
    {
      TDownloader LDownloader(FServer.URL("/file"), Target());
      LDownloader.SetRetryTimeout(30).SetErrorStr(&LSlot).SetRetryTickInterval(CFastTick);
      LDownloader.SetFreeSpace(FreeSpace(1000));
      LDownloader.StartDownload();
    }
    EXPECT_EQ(LSlot, LCase.Slot);
    EXPECT_EQ(FileSize(Target()), 0);
  }
}

// ---------------------------------------------------------------------------
// Failures before an attempt

TEST_F(TDownloaderTest, TargetCannotBeCreated_WorkerEndsWithoutCallbackOrText) {
  FServer.Answer("/file", TLoopbackAnswer::Text(200, "abc"));
  int LCalls = 0;
  std::wstring LSlot = L"untouched";
  TDownloader LDownloader(FServer.URL("/file"), FFolder.Path() + L"\\missing\\setup.exe");
  LDownloader.SetRetryTimeout(30).SetErrorStr(&LSlot).SetRetryTickInterval(CFastTick);
  LDownloader.SetProgressCallback([&](TObject*, int64_t, int64_t) { ++LCalls; });
  LDownloader.StartDownload();
  EXPECT_EQ(LCalls, 0);
  EXPECT_EQ(LSlot, L"untouched");
  EXPECT_EQ(FServer.RequestCount(), 0u);
  EXPECT_EQ(LDownloader.GetRetryIndex(), 0);
}

TEST_F(TDownloaderTest, DestroyedByItsReceiver_WorkerGoesOnAloneAndReachesNothing) {
  auto* LDownloader = new TDownloader(FServer.URL("/slow"), Target());
  int LCalls = 0;
  LDownloader->SetProgressInterval(0).SetProgressCallback([&](TObject*, int64_t, int64_t) {
    if (++LCalls == 2) delete LDownloader;
  });
  // Out of the nested wait: the worker, killed without deletion, ends by itself.
  LDownloader->StartDownload();
  EXPECT_EQ(LCalls, 2);
}

} // namespace

// A redirect the caller's rule refuses ends the download at once with the
// refusal: every attempt would be sent the same way.
TEST_F(TDownloaderTest, RefusedRedirect_EndsAtOnceWithTheRefusal_NoRetryWindow) {
  FServer.Answer("/file", TLoopbackAnswer::Generated(1000));
  FServer.RedirectChain("/moved", 1, 302, "/file");
  std::vector<std::wstring> LAsked;
  std::vector<TReport> LReports;
  std::wstring LSlot;
  {
    TDownloader LDownloader(FServer.URL("/moved"), Target());
    LDownloader.SetRetryTimeout(30).SetProgressCallback(Recorder(LReports)).SetErrorStr(&LSlot);
    LDownloader.SetRetryTickInterval(CFastTick).SetProgressInterval(0);
    LDownloader.SetRedirectCheck([&](const std::wstring& AToURL) {
      LAsked.push_back(AToURL);
      return std::wstring(L"it is not the publisher's download server");
    });
    LDownloader.StartDownload();
  }
  EXPECT_EQ(LSlot, L"The redirection failed: it is not the publisher's download server (error 12156)");
  EXPECT_EQ(LAsked, std::vector<std::wstring>{FServer.URL("/file")});
  EXPECT_EQ(FServer.RequestCount(), 1u) << "the refused address is never asked";
  EXPECT_TRUE(std::none_of(LReports.begin(), LReports.end(), IsRetryTick)) << "no retry window";
}
