#include "uInstallManager.h"

#include "KV.GoogleAnalytics.h"
#include "Q3.Accessible.h"
#include "Q3.Handles.h"
#include "Q3.Logs.h"
#include "Q3.SysUtils.h"
#include "uLog.h"

namespace {

// Starts ACommandLine with nothing inherited and nothing but the size set in the
// startup information. Returns false with GetLastError() set when it cannot.
bool StartProcess(const std::wstring& ACommandLine, const std::wstring& ACurrentFolder, TScopedKernelHandle& AProcess,
                  TScopedKernelHandle& AThread) {
  // CreateProcessW may write into the command line: give it a copy of its own.
  std::wstring LCommandLine = ACommandLine;
  STARTUPINFOW LStartup{};
  LStartup.cb = sizeof(LStartup);
  PROCESS_INFORMATION LInfo{};
  if (!CreateProcessW(nullptr, LCommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      ACurrentFolder.empty() ? nullptr : ACurrentFolder.c_str(), &LStartup, &LInfo))
    return false;
  AProcess.Reset(LInfo.hProcess);
  AThread.Reset(LInfo.hThread);
  return true;
}

// What each banner is about, as its picture says it, for those who cannot
// see the picture.
constexpr const wchar_t* CBannerSubjects[] = {
    L"Catalogue: edit your whole catalogue in one place",
    L"Bulk prices: update thousands of prices at once",
    L"Orders: process orders in a few clicks",
    L"Customers: all your customers at your fingertips",
    L"Import and export: import and export with ease",
    L"Reports: reports ready when you are",
    L"Backups: back up your shop safely",
    L"Multi-store: run several shops from one desk",
    L"SQL queries: ask your data anything with SQL",
    L"Add-ons: grow with add-ons",
};

}  // namespace

// ---------------------------------------------------------------------------
// Promotions

TPromoInfoItem::TPromoInfoItem(int APromoIndex, HMODULE AResourceModule)
    : Index(APromoIndex),
      ImageGraphic(TPngImage::FromResource(AResourceModule, Format(L"PROMO_%d", {APromoIndex}).c_str())) {}

void TPromoInfoItem::AssignPromo(TImage& AImage) const {
  AImage.SetPicture(ImageGraphic);
  if (AImage.Handle()) SetAccessibleInfo(AImage.Handle(), {.Name = Subject(), .Role = ROLE_SYSTEM_GRAPHIC});
}

std::wstring TPromoInfoItem::Subject() const {
  return Index >= 1 && Index <= static_cast<int>(std::size(CBannerSubjects)) ? CBannerSubjects[Index - 1]
                                                                             : Format(L"Banner %d", {Index});
}

TPromoInfo::TPromoInfo(HMODULE AResourceModule) : FResourceModule(AResourceModule) {}

void TPromoInfo::AddItems(int ACount) {
  try {
    for (int I = 0; I < ACount; ++I)
      fList.push_back(std::make_unique<TPromoInfoItem>(PromotionCount() + 1, FResourceModule));
  } catch (const Exception& E) {
    // The banner's number stays the next one to add, so another call would
    // fail at it again: the report goes out here, once, and the caller keeps
    // the banners that were added.
    TExceptionHandler::OnException(this, E);
  }
}

TPromoInfoItem* TPromoInfo::GetNextPromo() {
  ++LastPromoIndex;
  if (LastPromoIndex > PromotionCount() - 1) LastPromoIndex = 0;
  if (LastPromoIndex >= 0 && LastPromoIndex < PromotionCount()) return fList[LastPromoIndex].get();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Processes

DWORD RunAndWait(const std::wstring& ACommandLine, const std::wstring& ACurrentFolder) {
  TScopedKernelHandle LProcess;
  TScopedKernelHandle LThread;
  // A setup that cannot even start fails with the system's reason, so the user
  // learns why nothing was installed.
  if (!StartProcess(ACommandLine, ACurrentFolder, LProcess, LThread)) RaiseLastOSError();
  if (WaitForSingleObject(LProcess.Get(), INFINITE) == WAIT_FAILED) RaiseLastOSError();
  DWORD LExitCode = 0;
  if (!GetExitCodeProcess(LProcess.Get(), &LExitCode)) RaiseLastOSError();
  return LExitCode;
}

void RunDetached(const std::wstring& ACommandLine) {
  TScopedKernelHandle LProcess;
  TScopedKernelHandle LThread;
  StartProcess(ACommandLine, std::wstring(), LProcess, LThread);
}

// ---------------------------------------------------------------------------
// TInstallThread

TInstallThread::TInstallThread(std::wstring AFileName, std::wstring AFolder)
    : FFileName(std::move(AFileName)), FFolder(std::move(AFolder)) {}

TInstallThread::~TInstallThread() = default;

void TInstallThread::Execute() {
  std::wstring* LErrorStr = ExternalErrorStr ? ExternalErrorStr : &FOwnErrorStr;
  LErrorStr->clear();
  try {
    const DWORD LExitCode = RunAndWait(L"\"" + FFileName + L"\" /VERYSILENT", FFolder);
    Log::i(L"Setup %s ended with exit code %u", {FFileName, LExitCode});
  } catch (const Exception& E) {
    *LErrorStr = E.Message();
  }
}

bool RunSetupSilently(const std::wstring& AFileName, std::wstring* AErrorStr, const std::wstring& AFolder) {
  if (!AErrorStr) return false;
  try {
    auto LThread = std::make_unique<TInstallThread>(AFileName, AFolder);
    LThread->SetFreeOnTerminate(true);
    LThread->ExternalErrorStr = AErrorStr;
    // The worker deletes itself when it ends; this handle of our own stays
    // valid for the wait after that.
    TScopedKernelHandle LDone = LThread->DuplicateHandle();
    LThread->Start();
    LThread.release();
    WaitDispatching(LDone.Get());
    return AErrorStr->empty();
  } catch (const Exception& E) {
    Log::Exception(E, L"InstallManager");
    ReportToAnalytics([&](TGoogleAnalyticTracker& ATracker) { ATracker.SendException(ClassNameOf(E)); });
    *AErrorStr = E.Message();
    return false;
  }
}
