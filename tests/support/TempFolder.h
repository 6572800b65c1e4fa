#pragma once
// A fresh folder under the temporary folder, removed with everything in it
// when the fixture goes away.

#include <string>

class TTempFolder {
public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // Full path without a trailing backslash.
  const std::wstring& Path() const { return FPath; }
  // Writes ABytes to Path()\AName and returns the file's full path.
  std::wstring WriteFile(const std::wstring& AName, const std::string& ABytes) const;

private:
  std::wstring FPath;
};
