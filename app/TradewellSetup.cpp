// Program entry: everything happens in the start-up sequence of uMain.
#include <windows.h>

#include "uMain.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return RunTradewellSetup();
}
