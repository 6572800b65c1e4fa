/* A DLL that someone left beside the program under the name of a system
   library. It exports nothing; all it does, once loaded, is leave a marker
   file "<its own file name>.loaded" beside itself, so a test sees that a
   process loaded it. The build compiles it once for every name it plants. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE AInstance, DWORD AReason, LPVOID AReserved) {
  (void)AReserved;
  if (AReason == DLL_PROCESS_ATTACH) {
    WCHAR LPath[MAX_PATH + 8];
    DWORD LLength = GetModuleFileNameW(AInstance, LPath, MAX_PATH);
    if (LLength > 0 && LLength < MAX_PATH) {
      lstrcpyW(LPath + LLength, L".loaded");
      HANDLE LMarker = CreateFileW(LPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
      if (LMarker != INVALID_HANDLE_VALUE) CloseHandle(LMarker);
    }
  }
  return TRUE;
}
