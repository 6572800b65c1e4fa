#pragma once
// The tour's screenshots. The tour names the top-level windows that a picture
// shows; scripts/demo.sh takes the picture of the X screen and crops it to
// them. A shot waits until no other window shows in that rectangle (the
// message box or balloon of a previous step, the installed application), so
// each picture holds its windows and nothing else of the desktop.
//
// Protocol with the script, in the shots folder: the tour writes NAME.request
// holding "left top right bottom" (desktop coordinates, right and bottom
// exclusive) and waits for NAME.png.
//
// Everything runs on the tour's thread.

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

class TDemoShots {
public:
  // AFolder: Windows path of the folder that the script watches; with an empty
  // one Take does nothing.
  explicit TDemoShots(std::wstring AFolder) : FFolder(std::move(AFolder)) {}

  // Takes AName.png of AWindows (the wizard first, then what shows over it)
  // once the last change has painted and no other window shows over their
  // rectangle, within the desktop. A window that still shows after 15 s is
  // named on stdout, the picture is taken anyway and Clean() turns false.
  // Returns false when the script gave no picture within 30 s.
  bool Take(const wchar_t* AName, std::initializer_list<HWND> AWindows);

  // True while no picture has shown a window that did not belong in it.
  bool Clean() const noexcept { return FClean; }

private:
  std::wstring FFolder;
  bool FClean = true;
};

// The union of the windows' rectangles, cut to the desktop.
RECT ShotRectangle(const std::vector<HWND>& AWindows);
// The visible top-level windows of the desktop, other than AWindows, of which
// some part shows inside AShot: either outside AWindows or above one of them.
std::vector<HWND> StrayWindows(const std::vector<HWND>& AWindows, const RECT& AShot);
