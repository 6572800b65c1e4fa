// The window idiom: the binding of object and window, the guard around every
// message, the end of the program for errors that are not ours, and text
// measuring on a window's device context.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Q3.Handles.h"
#include "Q3.Windows.h"

namespace {

constexpr UINT WM_PROBE = WM_APP + 7;

// A hidden top-level window that records its messages and runs OnProbe for WM_PROBE.
class TProbeWindow : public TQ3Window {
public:
  TProbeWindow() { CreateHandle({.Class = L"Q3.Tests.ProbeWindow", .Style = WS_POPUP}); }
  std::vector<UINT> Messages;
  std::function<LRESULT()> OnProbe;

protected:
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override {
    Messages.push_back(AMsg);
    if (AMsg == WM_PROBE && OnProbe) return OnProbe();
    return DefaultHandler(AMsg, AWParam, ALParam);
  }
};

struct TRecordedError {
  void* Sender = nullptr;
  std::wstring Class;
  std::wstring Message;
};
std::vector<TRecordedError> GRecordedErrors;

void RecordError(void* ASender, const Exception& E) {
  GRecordedErrors.push_back({ASender, ClassNameOf(E), E.Message()});
}

// Installs the recording exception event for the life of the scope.
class TRecordingExceptionEvent {
public:
  TRecordingExceptionEvent() {
    GRecordedErrors.clear();
    SetApplicationExceptionHandler(&RecordError);
  }
  ~TRecordingExceptionEvent() { SetApplicationExceptionHandler(nullptr); }
};

// The error box of this process: its caption and text, once it shows.
struct TErrorBox {
  HWND Handle = nullptr;
  std::wstring Caption;
  std::wstring Text;
};

TErrorBox WaitForErrorBox(DWORD ATimeoutMs) {
  for (DWORD LStart = GetTickCount(); GetTickCount() - LStart < ATimeoutMs; Sleep(20)) {
    for (HWND LBox = nullptr; (LBox = FindWindowExW(nullptr, LBox, L"#32770", nullptr)) != nullptr;) {
      DWORD LProcess = 0;
      GetWindowThreadProcessId(LBox, &LProcess);
      if (LProcess != GetCurrentProcessId() || !IsWindowVisible(LBox)) continue;
      wchar_t LText[1024] = {};
      GetDlgItemTextW(LBox, 0xFFFF, LText, 1024);
      return {LBox, WindowText(LBox), LText};
    }
  }
  return {};
}

struct TForeignCase {
  const char* Name;
  void (*Raise)();
  const wchar_t* Text;
};

void PrintTo(const TForeignCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

class ForeignErrorInAWindowDeathTest : public testing::TestWithParam<TForeignCase> {};

}  // namespace

TEST(TQ3Window, IsBoundToItsWindowFromNCCreateUntilNCDestroy) {
  TProbeWindow LWindow;
  const HWND LHandle = LWindow.Handle();
  ASSERT_NE(nullptr, LHandle);
  ASSERT_FALSE(LWindow.Messages.empty());
  EXPECT_EQ(static_cast<UINT>(WM_NCCREATE), LWindow.Messages.front());

  DestroyWindow(LHandle);
  EXPECT_EQ(static_cast<UINT>(WM_NCDESTROY), LWindow.Messages.back());
  EXPECT_EQ(nullptr, LWindow.Handle()) << "the object let go of the window that is gone";
}

TEST(TQ3Window, DestructorDestroysTheWindow) {
  HWND LHandle;
  {
    TProbeWindow LWindow;
    LHandle = LWindow.Handle();
  }
  EXPECT_FALSE(IsWindow(LHandle));
}

TEST(TQ3Window, SecondWindowOfOneObjectIsRefused) {
  class TTwice : public TProbeWindow {
  public:
    void CreateAgain() { CreateHandle({.Class = L"Q3.Tests.ProbeWindow", .Style = WS_POPUP}); }
  } LWindow;
  const HWND LFirst = LWindow.Handle();
  EXPECT_THROW(LWindow.CreateAgain(), Exception);
  EXPECT_EQ(LFirst, LWindow.Handle());
}

TEST(TQ3Window, ErrorOfOursGoesToTheExceptionEventAndTheWindowGoesOn) {
  TRecordingExceptionEvent LEvent;
  TProbeWindow LWindow;
  LWindow.OnProbe = []() -> LRESULT { throw EConvertError(L"'x' is not a number"); };
  EXPECT_EQ(0, SendMessageW(LWindow.Handle(), WM_PROBE, 0, 0)) << "a failed message answers 0";
  ASSERT_EQ(1u, GRecordedErrors.size());
  EXPECT_EQ(static_cast<void*>(&LWindow), GRecordedErrors[0].Sender);
  EXPECT_EQ(L"EConvertError", GRecordedErrors[0].Class);
  EXPECT_EQ(L"'x' is not a number", GRecordedErrors[0].Message);

  LWindow.OnProbe = []() -> LRESULT { return 42; };
  EXPECT_EQ(42, SendMessageW(LWindow.Handle(), WM_PROBE, 0, 0));
  EXPECT_EQ(1u, GRecordedErrors.size());
}

TEST(RegisterWindowClass, SecondRegistrationKeepsTheFirst) {
  RegisterWindowClass(L"Q3.Tests.OnceClass", &DefWindowProcW, nullptr);
  EXPECT_NO_THROW(RegisterWindowClass(L"Q3.Tests.OnceClass", &DefWindowProcW, nullptr));
  WNDCLASSEXW LClass{};
  LClass.cbSize = sizeof(LClass);
  EXPECT_TRUE(GetClassInfoExW(ModuleInstance(), L"Q3.Tests.OnceClass", &LClass));
}

TEST(CurrentExceptionText, NamesTheClassAndMessageOfEveryKind) {
  struct TCase {
    std::function<void()> Raise;
    std::wstring Expected;
  };
  const TCase LCases[] = {
      {[] { throw EConvertError(L"'x' is not a number"); }, L"EConvertError: 'x' is not a number"},
      {[] { throw std::runtime_error("disk gone"); }, L"std::runtime_error: disk gone"},
      {[] { throw std::bad_alloc(); }, L"std::bad_alloc: std::bad_alloc"},
      {[] { throw 42; }, L"Unknown exception"},
  };
  for (const TCase& LCase : LCases) {
    try {
      LCase.Raise();
    } catch (...) {
      EXPECT_EQ(LCase.Expected, CurrentExceptionText());
    }
  }
  EXPECT_EQ(L"", CurrentExceptionText()) << "outside a catch block";
}

// An error that is not ours never crosses the window procedure: the program
// shows what it was and ends with the crash code. The child answers the box
// from a thread of its own and leaves with another code when the text is wrong.
TEST_P(ForeignErrorInAWindowDeathTest, EndsTheProgramWithAMessage) {
  const TForeignCase LCase = GetParam();
  EXPECT_EXIT(
      {
        std::thread([LCase] {
          TErrorBox LBox = WaitForErrorBox(30000);
          if (!LBox.Handle) ExitProcess(101);
          if (LBox.Caption != L"   Error" || LBox.Text != LCase.Text) ExitProcess(102);
          PostMessageW(GetDlgItem(LBox.Handle, IDOK), BM_CLICK, 0, 0);
        }).detach();
        TProbeWindow LWindow;
        LWindow.OnProbe = [LCase]() -> LRESULT {
          LCase.Raise();
          return 0;
        };
        SendMessageW(LWindow.Handle(), WM_PROBE, 0, 0);
        ExitProcess(103);
      },
      testing::ExitedWithCode(CForeignErrorExitCode), "");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ForeignErrorInAWindowDeathTest,
    testing::Values(TForeignCase{"OutOfMemory", [] { throw std::bad_alloc(); }, L"std::bad_alloc: std::bad_alloc"},
                    TForeignCase{"StandardError", [] { throw std::logic_error("broken"); },
                                 L"std::logic_error: broken"},
                    TForeignCase{"AnythingElse", [] { throw 7; }, L"Unknown exception"}),
    [](const testing::TestParamInfo<TForeignCase>& AInfo) { return std::string(AInfo.param.Name); });

TEST(TextExtent, MeasuresWithTheGivenFont) {
  auto Font = [](int AHeight) {
    return TScopedGdiObject(CreateFontW(-AHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                        DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
  };
  TScopedGdiObject LSmall = Font(11), LLarge = Font(40);
  const SIZE LSmallSize = TextExtent(static_cast<HFONT>(LSmall.Get()), L"Proceed");
  const SIZE LLargeSize = TextExtent(static_cast<HFONT>(LLarge.Get()), L"Proceed");
  EXPECT_GE(LLargeSize.cy, 40);
  EXPECT_LT(LSmallSize.cy, 20);
  EXPECT_GT(LLargeSize.cx, 3 * LSmallSize.cx);
  EXPECT_EQ(0, TextExtent(static_cast<HFONT>(LSmall.Get()), L"").cx);

  TProbeWindow LWindow;
  const SIZE LOnWindow = TextExtent(static_cast<HFONT>(LSmall.Get()), L"Proceed", LWindow.Handle());
  EXPECT_EQ(LSmallSize.cx, LOnWindow.cx);
  EXPECT_EQ(LSmallSize.cy, LOnWindow.cy);
}

TEST(TScopedWindowDC, GivesTheWindowsDeviceContextAndReleasesIt) {
  TProbeWindow LWindow;
  {
    TScopedWindowDC LDC(LWindow.Handle());
    ASSERT_NE(nullptr, LDC.Get());
    EXPECT_EQ(LWindow.Handle(), WindowFromDC(LDC.Get()));
  }
  TScopedWindowDC LScreen(nullptr);
  EXPECT_NE(nullptr, LScreen.Get());
}
