/*
 * Splits a whole Windows command line and passes the arguments to Parse; a null, empty or
 * unsplittable line gives Parse an empty list.
 */
#include "MI.CommandLine.h"

#include <windows.h>
#include <shellapi.h>

#include "Q3.Handles.h"

TMICommandLine TMICommandLine::FromCommandLine(const wchar_t* ACommandLine) {
  std::vector<std::wstring> LArgs;
  int LCount = 0;
  if (ACommandLine && *ACommandLine) {
    if (wchar_t** LArgv = CommandLineToArgvW(ACommandLine, &LCount)) {
      TScopedLocalMemory LOwner(LArgv);
      for (int I = 1; I < LCount; ++I) LArgs.emplace_back(LArgv[I]);
    }
  }
  return Parse(LArgs);
}
