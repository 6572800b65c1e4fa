#include "DemoShots.h"

#include <algorithm>
#include <cstdio>

#include "E2EMachine.h"
#include "Q3.Handles.h"
#include "WizardDriver.h"

namespace {

constexpr int CStrayWaitMs = 15000;
constexpr int CPictureWaitMs = 30000;

TScopedGdiObject RectRegion(const RECT& ARect) { return TScopedGdiObject(CreateRectRgnIndirect(&ARect)); }

HRGN AsRegion(const TScopedGdiObject& ARegion) { return static_cast<HRGN>(ARegion.Get()); }

bool Wanted(const std::vector<HWND>& AWindows, HWND AWindow) {
  return std::find(AWindows.begin(), AWindows.end(), AWindow) != AWindows.end();
}

std::wstring Describe(HWND AWindow) {
  return TWizardDriver::ClassName(AWindow) + L" \"" + TWizardDriver::Text(AWindow) + L"\"";
}

}  // namespace

RECT ShotRectangle(const std::vector<HWND>& AWindows) {
  RECT LUnion{};
  for (HWND LWindow : AWindows) {
    RECT LRect;
    if (GetWindowRect(LWindow, &LRect)) UnionRect(&LUnion, &LUnion, &LRect);
  }
  RECT LDesktop, LResult;
  GetWindowRect(GetDesktopWindow(), &LDesktop);
  IntersectRect(&LResult, &LUnion, &LDesktop);
  return LResult;
}

std::vector<HWND> StrayWindows(const std::vector<HWND>& AWindows, const RECT& AShot) {
  std::vector<HWND> LResult;
  // Walks the windows from the top of the z-order down; Covered is what the
  // wanted windows seen so far hide of everything below them.
  TScopedGdiObject LCovered(CreateRectRgn(0, 0, 0, 0));
  for (HWND LWindow = GetTopWindow(nullptr); LWindow; LWindow = GetWindow(LWindow, GW_HWNDNEXT)) {
    RECT LRect;
    if (!IsWindowVisible(LWindow) || !GetWindowRect(LWindow, &LRect)) continue;
    TScopedGdiObject LPart = RectRegion(LRect);
    if (Wanted(AWindows, LWindow)) {
      CombineRgn(AsRegion(LCovered), AsRegion(LCovered), AsRegion(LPart), RGN_OR);
      continue;
    }
    TScopedGdiObject LShot = RectRegion(AShot);
    CombineRgn(AsRegion(LPart), AsRegion(LPart), AsRegion(LShot), RGN_AND);
    if (CombineRgn(AsRegion(LPart), AsRegion(LPart), AsRegion(LCovered), RGN_DIFF) != NULLREGION)
      LResult.push_back(LWindow);
  }
  return LResult;
}

bool TDemoShots::Take(const wchar_t* AName, std::initializer_list<HWND> AWindows) {
  if (FFolder.empty()) return true;
  const std::vector<HWND> LWindows(AWindows);
  Sleep(700);  // let the last change paint
  RECT LShot{};
  std::vector<HWND> LStrays;
  TWizardDriver::WaitFor(
      [&] {
        LShot = ShotRectangle(LWindows);
        LStrays = StrayWindows(LWindows, LShot);
        return LStrays.empty();
      },
      CStrayWaitMs);
  for (HWND LStray : LStrays) {
    wprintf(L"demo: %ls shows a window that does not belong in it: %ls\n", AName, Describe(LStray).c_str());
    FClean = false;
  }
  const std::wstring LRequest = FFolder + L"\\" + AName + L".request";
  const std::wstring LPicture = FFolder + L"\\" + AName + L".png";
  char LText[64];
  const int LLength = snprintf(LText, sizeof(LText), "%ld %ld %ld %ld\n", LShot.left, LShot.top, LShot.right, LShot.bottom);
  {
    // The script reads the request once it exists: write it under another name first.
    const std::wstring LPartial = LRequest + L".part";
    TScopedFileHandle LFile(CreateFileW(LPartial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD LWritten = 0;
    WriteFile(LFile.Get(), LText, static_cast<DWORD>(LLength), &LWritten, nullptr);
    LFile.Reset();
    MoveFileExW(LPartial.c_str(), LRequest.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  const bool LTaken = TWizardDriver::WaitFor([&] { return E2EMachine::FileExists(LPicture); }, CPictureWaitMs);
  wprintf(LTaken ? L"demo: screenshot %ls\n" : L"demo: no screenshot %ls\n", AName);
  fflush(stdout);
  return LTaken;
}
