#pragma once
// Where a test exe finds the build tree's other products, and this test exe
// run again as a child process for a case that must own a process of its own.
// Test thread only.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "Q3.Handles.h"

// The path up to the last backslash.
std::wstring FolderOf(const std::wstring& APath);
// The build tree: the test exes lie one folder below it.
std::wstring BuildTreeFolder();
// The product exe at the top of the build tree.
std::wstring ProductExe();
// The bytes of the file APath; "<missing>" when it cannot be opened, which
// no fixture holds and a failure message shows as it is.
std::string ReadTestFile(const std::wstring& APath);

// Runs this exe's test AFilter in a process of its own with the environment
// variable AVariable set to "1" (the case's sign that it runs as the child),
// its output into the file ALog. Waits up to 120 s; returns the child's exit
// code (STILL_ACTIVE after the wait ran out, the system's error code when the
// child could not start).
DWORD RunTestInChild(const std::wstring& AFilter, const wchar_t* AVariable, const std::wstring& ALog);

// The product exe mapped as an image without running anything of it, for
// tests that read its headers and tables.
class TProductImageTest : public testing::Test {
protected:
  void SetUp() override;

  TScopedLibrary FModule;
  const BYTE* FBase = nullptr;
  const IMAGE_NT_HEADERS32* FHeaders = nullptr;
};
