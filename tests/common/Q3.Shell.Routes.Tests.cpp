// The ways to the desktop user's rights without the desktop: which route takes
// a start, with what, what the log says, and the refusals of each route. Wine
// runs every process with the same elevated token and has no shell window, so
// the routes are fakes here or are refused before they start anything; what
// they start for real is shown in the app suite.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ChildChecks.h"
#include "Q3.ComObj.h"
#include "Q3.Handles.h"
#include "Q3.Logs.h"
#include "Q3.Services.h"
#include "Q3.Shell.h"
#include "RecordingLogService.h"
#include "TempFolder.h"

namespace {

enum class TRoute { rtDesktopShell, rtShellProcessToken };

struct TRouteCall {
  TRoute Route;
  TUnelevatedStart Start;
};

bool operator==(const TUnelevatedStart& ALeft, const TUnelevatedStart& ARight) {
  return ALeft.File == ARight.File && ALeft.Parameters == ARight.Parameters && ALeft.Folder == ARight.Folder;
}

bool operator==(const TRouteCall& ALeft, const TRouteCall& ARight) {
  return ALeft.Route == ARight.Route && ALeft.Start == ARight.Start;
}

// Routes that record what they are given and answer with a fixed reason
// (empty: taken).
class TFakeRoutes {
public:
  TFakeRoutes(std::wstring AShellReason, std::wstring ATokenReason) {
    FRoutes.DesktopShell = [this, AShellReason](const TUnelevatedStart& AStart) {
      Calls.push_back({TRoute::rtDesktopShell, AStart});
      return AShellReason;
    };
    FRoutes.ShellProcessToken = [this, ATokenReason](const TUnelevatedStart& AStart) {
      Calls.push_back({TRoute::rtShellProcessToken, AStart});
      return ATokenReason;
    };
  }
  TFakeRoutes(const TFakeRoutes&) = delete;
  TFakeRoutes& operator=(const TFakeRoutes&) = delete;

  const TUnelevatedRoutes& Routes() const { return FRoutes; }
  std::vector<TRouteCall> Calls;

private:
  TUnelevatedRoutes FRoutes;
};

std::wstring SystemFolder() {
  wchar_t LFolder[MAX_PATH] = {};
  GetSystemDirectoryW(LFolder, MAX_PATH);
  return LFolder;
}

// Counts the processes this one starts from now on, ended ones included: the
// process goes into a job of its own, and its children with it. For a test
// that runs in a process of its own.
class TStartedProcesses {
public:
  TStartedProcesses() : FJob(CreateJobObjectW(nullptr, nullptr)) {
    FInJob = FJob && AssignProcessToJobObject(FJob.Get(), GetCurrentProcess());
  }
  // -1 when the job cannot tell.
  int Count() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION LInfo{};
    if (!FInJob ||
        !QueryInformationJobObject(FJob.Get(), JobObjectBasicAccountingInformation, &LInfo, sizeof(LInfo), nullptr))
      return -1;
    return static_cast<int>(LInfo.TotalProcesses) - 1;
  }

private:
  TScopedKernelHandle FJob;
  bool FInJob = false;
};

// ATemplate with every "{}" replaced by AName.
std::wstring Filled(const std::wstring& ATemplate, const std::wstring& AName) {
  std::wstring LText = ATemplate;
  for (size_t LAt; (LAt = LText.find(L"{}")) != std::wstring::npos;) LText.replace(LAt, 2, AName);
  return LText;
}

constexpr wchar_t CShellFails[] = L"The desktop's shell cannot start {} (no shell here)";
constexpr wchar_t CTokenTakes[] = L"{} started with the token of the desktop's shell process";
constexpr wchar_t CNotStarted[] =
    L"{} is not started: the token of the desktop's shell process cannot start it either (no token here), "
    L"and the setup's own rights are never passed on";

// What each route answers, and what follows: whether the start was taken, how
// many routes were asked (in their order), the log lines with their levels.
struct TOutcomeCase {
  const char* Name;
  const wchar_t* ShellReason;
  const wchar_t* TokenReason;
  bool Taken;
  size_t RoutesAsked;
  std::vector<std::pair<const wchar_t*, TLogLevel>> Lines;
};

const TOutcomeCase COutcomes[] = {
    {"the desktop's shell takes it", L"", L"unused", true, 1, {}},
    {"the shell's token takes it", L"no shell here", L"", true, 2,
     {{CShellFails, Log::LevelWarning}, {CTokenTakes, Log::LevelInfo}}},
    {"neither takes it", L"no shell here", L"no token here", false, 2,
     {{CShellFails, Log::LevelWarning}, {CNotStarted, Log::LevelWarning}}},
};

// The death test's child: every outcome for a program and for an address; the
// exit code of the checks.
int CheckRouteOutcomes() {
  auto* LLog = new TRecordingLogService;
  LLog->AddRef();
  TQ3Services::Add(ILoggingService::Guid, LLog);
  TChildChecks LChecks;
  TStartedProcesses LStarted;
  LChecks.Expect(LStarted.Count() == 0, "the started processes are counted");
  const std::wstring LSystem = SystemFolder();
  // A real program: had anything started it with the setup's rights, the
  // count would show it.
  TTempFolder LFolder;
  const TUnelevatedStart LProduct{LSystem + L"\\cmd.exe", L"/c exit \"0\"", LFolder.Path()};
  const std::wstring LAddress = L"http://127.0.0.1:1/news?product_code=kv&action=get_last_news";
  const TUnelevatedStart LHandler{LSystem + L"\\rundll32.exe", L"url.dll,FileProtocolHandler " + LAddress, LSystem};
  // A program starts the same on both routes; an address goes to the shell
  // as it is and to the token route in the system's URL handler.
  struct TKind {
    const char* Name;
    std::wstring LogName;
    TUnelevatedStart ShellStart;
    TUnelevatedStart TokenStart;
    std::function<bool(const TUnelevatedRoutes&)> Ask;
  };
  const TKind LKinds[] = {
      {"program", LProduct.File, LProduct, LProduct,
       [&](const TUnelevatedRoutes& ARoutes) { return ShellExecuteUnelevated(LProduct, ARoutes); }},
      {"address", LAddress, {LAddress, L"", LSystem}, LHandler,
       [&](const TUnelevatedRoutes& ARoutes) { return ShellOpenUnelevated(LAddress, ARoutes); }}};
  for (const TOutcomeCase& LCase : COutcomes) {
    for (const TKind& LKind : LKinds) {
      const std::string LWhat = std::string(LCase.Name) + ", " + LKind.Name;
      LLog->Clear();
      TFakeRoutes LRoutes(LCase.ShellReason, LCase.TokenReason);
      LChecks.Expect(LKind.Ask(LRoutes.Routes()) == LCase.Taken, (LWhat + ": taken").c_str());
      std::vector<TRouteCall> LExpected{{TRoute::rtDesktopShell, LKind.ShellStart},
                                        {TRoute::rtShellProcessToken, LKind.TokenStart}};
      LExpected.resize(LCase.RoutesAsked, LExpected[0]);
      LChecks.Expect(LRoutes.Calls == LExpected, (LWhat + ": the routes asked, with their starts").c_str());
      const auto LLines = LLog->Lines();
      for (const auto& LLine : LLines) fprintf(stderr, "%s: line: %ls\n", LWhat.c_str(), LLine.first.c_str());
      bool LSameLines = LLines.size() == LCase.Lines.size();
      for (size_t I = 0; LSameLines && I < LLines.size(); ++I)
        LSameLines = LLines[I].first == Filled(LCase.Lines[I].first, LKind.LogName) &&
                     LLines[I].second == LCase.Lines[I].second;
      LChecks.Expect(LSameLines, (LWhat + ": the log lines").c_str());
      LChecks.Expect(LStarted.Count() == 0, (LWhat + ": nothing started with the setup's rights").c_str());
    }
  }
  return LChecks.ExitCode();
}

}  // namespace

// In a process of its own: the log facade keeps the first service it finds.
TEST(UnelevatedRoutesDeathTest, EachOutcomeTakesItsRouteWithTheStartAndLogsWhy) {
  EXPECT_EXIT(ExitProcess(static_cast<UINT>(CheckRouteOutcomes())), testing::ExitedWithCode(0), "");
}

TEST(ShellOpenUnelevated, EmptyAddressAsksNoRoute) {
  TFakeRoutes LRoutes(L"", L"");
  EXPECT_FALSE(ShellOpenUnelevated(L"", LRoutes.Routes()));
  EXPECT_TRUE(LRoutes.Calls.empty());
}

// ---------------------------------------------------------------------------
// The desktop's shell

namespace {

TComPtr<IShellDispatch2> NoShellWindow() { return nullptr; }
TComPtr<IShellDispatch2> ComFails() { throw EOleSysError(CO_E_SERVER_EXEC_FAILURE, L"ShellWindows"); }

}  // namespace

TEST(StartThroughDesktopShell, ADesktopThatCannotTakeTheStartGivesTheReason) {
  const TUnelevatedStart LStart{L"C:\\Apps\\Product.exe", L"", L"C:\\Apps"};
  EXPECT_EQ(L"the desktop has no shell window", StartThroughDesktopShell(LStart, &NoShellWindow));
  const std::wstring LComReason = StartThroughDesktopShell(LStart, &ComFails);
  EXPECT_TRUE(LComReason.starts_with(L"ShellWindows: ") && LComReason.find(L"80080005") != std::wstring::npos)
      << LComReason;
}

// ---------------------------------------------------------------------------
// The desktop shell's process

namespace {

struct TRefusalCase {
  const wchar_t* User;
  DWORD TokenSession;
  DWORD OwnSession;
  const wchar_t* Refusal;
};

const TRefusalCase CRefusals[] = {
    {L"S-1-5-21-1004336348-1177238915-682003330-1001", 1, 1, L""},
    {L"S-1-5-21-1004336348-1177238915-682003330-500", 2, 2, L""},
    {L"S-1-5-21-1004336348-1177238915-682003330-1001", 2, 1, L"its process runs in session 2, the setup in session 1"},
    {L"S-1-5-18", 1, 1, L"its process runs as the system account, not as a desktop user"},
    {L"S-1-5-19", 1, 1, L"its process runs as the local service account, not as a desktop user"},
    {L"S-1-5-20", 1, 1, L"its process runs as the network service account, not as a desktop user"},
    {L"S-1-5-18", 0, 1, L"its process runs in session 0, the setup in session 1"},
};

}  // namespace

TEST(DesktopUserRefusal, OnlyAUserOfTheSetupsSessionStandsForTheDesktop) {
  for (const TRefusalCase& LCase : CRefusals) {
    PSID LSid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(LCase.User, &LSid)) << GetLastError();
    TScopedLocalMemory LOwner(LSid);
    EXPECT_EQ(LCase.Refusal, DesktopUserRefusal(LSid, LCase.TokenSession, LCase.OwnSession))
        << LCase.User << " in session " << LCase.TokenSession;
  }
}

namespace {

// An id that no process has. (One of a process that has just ended is no
// good here: Wine keeps the ended process open to others for a while.)
constexpr DWORD CNoSuchProcess = 0x7FFFFFF0;
int GLocatorCalls = 0;

DWORD NoShellProcess() { return 0; }
DWORD NoSuchProcess() { return CNoSuchProcess; }
// The shell window's owner seen first is this process, then another.
DWORD ProcessThatLosesTheShellWindow() { return ++GLocatorCalls == 1 ? GetCurrentProcessId() : CNoSuchProcess; }

struct TTokenRefusalCase {
  const char* Name;
  TShellProcessLocator Locator;
  const wchar_t* Reason;
};

const TTokenRefusalCase CTokenRefusals[] = {
    {"no shell window", &NoShellProcess, L"the desktop has no shell window"},
    {"the shell's process cannot be opened", &NoSuchProcess, L"OpenProcess failed: "},
    {"the shell window changed hands", &ProcessThatLosesTheShellWindow, L"the desktop's shell window changed hands"},
};

}  // namespace

TEST(StartWithShellProcessToken, WithoutTheShellWindowsOwnProcessNothingStarts) {
  TStartedProcesses LStarted;
  ASSERT_EQ(0, LStarted.Count());
  const TUnelevatedStart LStart{L"C:\\windows\\system32\\cmd.exe", L"/c exit 0", L"C:\\windows\\system32"};
  for (const TTokenRefusalCase& LCase : CTokenRefusals) {
    GLocatorCalls = 0;
    const std::wstring LReason = StartWithShellProcessToken(LStart, LCase.Locator);
    EXPECT_TRUE(LReason.starts_with(LCase.Reason)) << LCase.Name << ": " << testing::PrintToString(LReason);
    EXPECT_EQ(0, LStarted.Count()) << LCase.Name;
  }
}
