#pragma once
// Answers the message boxes that one thread of this process shows, the way a
// user would, while that thread sits in the box's modal loop: each box is
// answered with OK (where it has no OK: Yes, or the answer given) and its
// text kept. Polls on a
// thread of its own from creation until destruction (at most a minute).

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TMessageBoxAnswerer {
public:
  explicit TMessageBoxAnswerer(DWORD AThreadId, int AAnswer = IDYES)
      : FThread([this, AThreadId, AAnswer] { Run(AThreadId, AAnswer); }) {}
  ~TMessageBoxAnswerer() {
    FStop = true;
    FThread.join();
  }
  TMessageBoxAnswerer(const TMessageBoxAnswerer&) = delete;
  TMessageBoxAnswerer& operator=(const TMessageBoxAnswerer&) = delete;

  // The texts of the boxes answered so far, in order.
  std::vector<std::wstring> Texts() {
    std::lock_guard<std::mutex> LLock(FLock);
    return FTexts;
  }

private:
  void Run(DWORD AThreadId, int AAnswer) {
    for (DWORD LStart = GetTickCount(); !FStop && GetTickCount() - LStart < 60000; Sleep(20)) {
      HWND LBox = VisibleBox(AThreadId);
      if (!LBox) continue;
      wchar_t LText[1024] = {};
      GetDlgItemTextW(LBox, 0xFFFF, LText, 1024);
      {
        std::lock_guard<std::mutex> LLock(FLock);
        FTexts.emplace_back(LText);
      }
      HWND LButton = GetDlgItem(LBox, IDOK);
      PostMessageW(LButton ? LButton : GetDlgItem(LBox, AAnswer), BM_CLICK, 0, 0);
      // The same box must not count twice.
      for (DWORD LWait = GetTickCount(); IsWindow(LBox) && IsWindowVisible(LBox) && GetTickCount() - LWait < 10000;)
        Sleep(10);
    }
  }

  static HWND VisibleBox(DWORD AThreadId) {
    for (HWND LBox = nullptr; (LBox = FindWindowExW(nullptr, LBox, L"#32770", nullptr)) != nullptr;)
      if (GetWindowThreadProcessId(LBox, nullptr) == AThreadId && IsWindowVisible(LBox)) return LBox;
    return nullptr;
  }

  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::vector<std::wstring> FTexts;
  std::thread FThread;
};
