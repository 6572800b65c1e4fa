// The install and update sequence of the wizard form.
#include "uBaseMainForm.h"

#include <commctrl.h>

#include "KV.GoogleAnalytics.h"
#include "MI.Downloader.h"
#include "MI.Environment.h"
#include "Q3.Charsets.h"
#include "Q3.Registry.h"
#include "Q3.Utils.h"
#include "uInstallManager.h"

namespace {

constexpr wchar_t CAntivirusHint[] =
    L"If you are using some antivirus program try to turn it off until download is complete.";

void DeleteIfExists(const std::wstring& AFileName) {
  if (LongFileExists(AFileName)) LongDeleteFile(AFileName);
}

}  // namespace
// ---------------------------------------------------------------------------
// The sequence

std::wstring TfmBaseMainForm::MakeTempSetupFileName() {
  wchar_t LFolder[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, LFolder);
  wchar_t LName[MAX_PATH + 1] = {};
  if (!GetTempFileNameW(LFolder, L"kv_", 0, LName)) throw EOSError(GetLastError());
  std::wstring LResult(LName);
  DeleteIfExists(LResult);
  size_t LDot = LResult.find_last_of(L'.');
  size_t LSlash = LResult.find_last_of(L'\\');
  if (LDot != std::wstring::npos && (LSlash == std::wstring::npos || LDot > LSlash)) LResult.erase(LDot);
  return LResult + L".exe";
}

bool TfmBaseMainForm::IsSetupProgram(const std::wstring& AFileName) {
  DWORD LBinaryType = 0;
  return GetBinaryTypeW(LongPath(AFileName).c_str(), &LBinaryType) && LBinaryType == SCS_32BIT_BINARY;
}

void TfmBaseMainForm::ReadServerError(const std::wstring& AFileName, std::wstring& AErrorStr) {
  try {
    // The first line is all that counts; a page of error text is short.
    constexpr DWORD CMaxRead = 64 * 1024;
    TScopedFileHandle LFile(CreateFileW(LongPath(AFileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!LFile) return;
    std::string LBytes(CMaxRead, '\0');
    DWORD LRead = 0;
    if (!ReadFile(LFile.Get(), LBytes.data(), CMaxRead, &LRead, nullptr)) return;
    LBytes.resize(LRead);
    std::wstring LText;
    if (LBytes.rfind("\xEF\xBB\xBF", 0) == 0) {
      LText = DecodeText(LBytes.substr(3), CP_UTF8);
    } else if (LBytes.rfind("\xFF\xFE", 0) == 0) {
      LText = DecodeText(LBytes.substr(2), CP_UTF16LE);
    } else if (LBytes.rfind("\xFE\xFF", 0) == 0) {
      LText = DecodeText(LBytes.substr(2), CP_UTF16BE);
    } else {
      LText = DecodeText(LBytes, CP_ACP);
    }
    std::wstring LLine = LText.substr(0, LText.find_first_of(L"\r\n"));
    if (LLine.find(L"error|") == std::wstring::npos) return;
    size_t LFirst = LLine.find(L'|');
    size_t LSecond = LLine.find(L'|', LFirst + 1);
    std::wstring LKind = LLine.substr(0, LFirst);
    std::wstring LMessage = LLine.substr(LFirst + 1, LSecond == std::wstring::npos ? std::wstring::npos : LSecond - LFirst - 1);
    if (CompareStringOrdinal(TrimText(LKind).c_str(), -1, L"error", -1, TRUE) == CSTR_EQUAL && !TrimText(LMessage).empty())
      AErrorStr = LMessage;
  } catch (const Exception&) {
    // An unreadable answer leaves the generic message in place.
  }
}

void TfmBaseMainForm::StartInstalledProduct() {
  const std::wstring LKeyName =
      Format(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s_is1", {MIEnvironment().InnoSetupAppID()});
  const std::optional<std::wstring> LPath =
      ReadRegistryString(HKEY_LOCAL_MACHINE, LKeyName, L"Inno Setup: App Path", KEY_READ | KEY_WOW64_32KEY);
  if (!LPath) return;
  const std::wstring LExe = *LPath + L"\\" + ProductExeName();
  if (LongFileExists(LExe)) RunDetached(L"\"" + LExe + L"\"");
}

void TfmBaseMainForm::ReturnToStartPage(const std::wstring& AMessage) {
  ShowBottomPage(FUpdateMode ? tsUpdateBottom : tsInput);
  StopBannerRotation();
  if (AMessage.empty()) {
    FNeedExitConfirmation = false;
    FormClose();
    return;
  }
  WarningDialog(AMessage);
}

void TfmBaseMainForm::DownloadAndInstall(const std::wstring& AUrl, bool AWireCancelButtons) {
  StartBannerRotation();
  SendMessageW(prMain, PBM_SETRANGE32, 0, SendMessageW(prMain, PBM_GETRANGE, FALSE, 0));
  // The download's pages have their Cancel buttons, also after an install
  // step of an earlier attempt hid one.
  ShowWindow(FCancelMargButton.Handle(), SW_SHOW);
  ShowBottomPage(tsProgress);
  const std::wstring LFileName = MakeTempSetupFileName();
  // Whatever way the sequence returns, the package does not stay behind.
  struct TFileGuard {
    const std::wstring& Name;
    ~TFileGuard() { DeleteIfExists(Name); }
  } LGuard{LFileName};

  std::wstring LErrorStr;
  FDownloader.reset();
  SetProgressText(L"Downloading");
  try {
    FDownloader = std::make_unique<TDownloader>(AUrl, LFileName);
    FDownloader->SetRetryTimeout(30)
        .SetRetryTickInterval(FRetryTickInterval)
        .SetProgressCallback([this](TObject* ASender, int64_t ATotal, int64_t AReaded) {
          DownloadProgress(ASender, ATotal, AReaded);
        })
        .SetErrorStr(&LErrorStr);
    if (AWireCancelButtons) FDownloader->SetCancelBtn(&FCancelButton).SetCancelMarqBtn(&FCancelMargButton);
    FDownloader->StartDownload();
    if (LErrorStr.empty() && !IsSetupProgram(LFileName)) {
      LErrorStr = L"Unable to download installer.";
      ReadServerError(LFileName, LErrorStr);
    }
  } catch (...) {
    FDownloader.reset();
    throw;
  }
  FDownloader.reset();

  if (FCancelPressed) {
    DeleteIfExists(LFileName);
    ReturnToStartPage(L"");
    return;
  }
  if (TrimText(LErrorStr).empty()) {
    const wchar_t* LLabel = FUpdateMode ? L"User_updated_KV_success" : L"User_downloaded_KV_success";
    ReportToAnalytics([&](TGoogleAnalyticTracker& ATracker) { ATracker.SendEvent(atMiniInstaller, LLabel); });
    SetProgressText(L"Installing");
    FCancelPressed = false;
    ShowWindow(FCancelMargButton.Handle(), SW_HIDE);
    ShowBottomPage(tsProgressMarq);
    if (RunSetupSilently(LFileName, &LErrorStr)) {
      StartInstalledProduct();
      DeleteIfExists(LFileName);
      ExitProcess(0);
    }
    ReturnToStartPage(LErrorStr);
    return;
  }
  ReportToAnalytics([](TGoogleAnalyticTracker& ATracker) { ATracker.SendEvent(atMiniInstaller, L"User_downloaded_KV_fail"); });
  ReturnToStartPage(TrimText(LErrorStr) + L"\r\n" + CAntivirusHint);
}

