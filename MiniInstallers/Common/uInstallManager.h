#pragma once
// The install worker, which runs the setup package silently while the interface
// thread keeps dispatching messages, the process launches it is built on, and
// the promotion banners that the wizard rotates meanwhile.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "Q3.Classes.h"
#include "Q3.Controls.h"
#include "Q3.Graphics.h"

// ---------------------------------------------------------------------------
// Promotions. Interface thread only.

// One banner: its number and its decoded picture, which the item owns.
class TPromoInfoItem {
public:
  // Banner APromoIndex (from 1), decoded from the raw-data resource
  // "PROMO_<APromoIndex>" of AResourceModule (null: the program file; the
  // handle is borrowed). Raises EInvalidGraphic when the resource is missing
  // or no valid PNG.
  explicit TPromoInfoItem(int APromoIndex, HMODULE AResourceModule = nullptr);

  // The image control's picture becomes a copy of ImageGraphic: the control
  // keeps showing it after this item is gone. Assistive technology reads the
  // control as a picture named by the banner's Subject.
  void AssignPromo(TImage& AImage) const;
  // What the banner is about, in words.
  std::wstring Subject() const;

  int Index;
  TPngImage ImageGraphic;
};

// The ordered list of banners, handed out in turn: 1, 2, ... n, 1, 2, ...
class TPromoInfo {
public:
  // An empty list whose banners will come from AResourceModule (null: the
  // program file; borrowed, it must outlive the list).
  explicit TPromoInfo(HMODULE AResourceModule = nullptr);

  // Appends ACount banners numbered on from PromotionCount() + 1; nothing for
  // zero or less. At a banner that cannot be created (resource missing, no
  // valid PNG, no decoder) it stops: the banners appended before it stay, and
  // the error goes no further than one crash report to analytics (its class
  // name), so a wizard that fills its list once rotates the banners it has and
  // reports the fault once.
  void AddItems(int ACount);
  // The banner after the one handed out last, wrapping to the first after the
  // last; null for an empty list. The list keeps the banner.
  TPromoInfoItem* GetNextPromo();
  // The number of banners in the list.
  int PromotionCount() const noexcept { return static_cast<int>(fList.size()); }

  // Position (from 0) of the banner handed out last; -1 before the first. The
  // wizard sets it to 0 when it restarts the rotation.
  int LastPromoIndex = -1;

private:
  std::vector<std::unique_ptr<TPromoInfoItem>> fList;
  HMODULE FResourceModule;
};

// ---------------------------------------------------------------------------
// Processes

// Starts ACommandLine (its first token names the program; nothing inherited,
// the caller's environment) in the folder ACurrentFolder (empty: the caller's)
// and waits without a time limit until the process has ended. Returns its exit
// code, which the setup sequence does not judge. Raises EOSError with the
// system's text when the process cannot be started, waited for, or its exit
// code cannot be read. Any thread; blocks.
DWORD RunAndWait(const std::wstring& ACommandLine, const std::wstring& ACurrentFolder = std::wstring());
// Starts ACommandLine the same way and lets it run on its own; a failure to
// start is not reported. Any thread. The child gets the caller's token: the
// installed product is never started this way (StartInstalledProduct hands it
// to the desktop's shell).
void RunDetached(const std::wstring& ACommandLine);

// ---------------------------------------------------------------------------
// TInstallThread

// Runs one setup package with "/VERYSILENT" in the package's own folder and
// waits for it. Created suspended; the creator sets ExternalErrorStr and
// FreeOnTerminate before Start. Whether it still runs is told by the inherited
// IsWorking (its handle not yet signalled).
class TInstallThread : public TThread {
public:
  // A suspended worker for the package AFileName, started with AFolder as its
  // current folder (empty: the caller's). Any thread.
  TInstallThread(std::wstring AFileName, std::wstring AFolder);
  // Runs on the releasing thread (the worker itself when it releases itself).
  ~TInstallThread() override;

  // The caller's error-text slot, borrowed; null for none. The worker empties
  // it when it starts and writes the failure's message into it before it ends;
  // the caller reads it only after the worker has ended.
  std::wstring* ExternalErrorStr = nullptr;

protected:
  // On the worker thread: runs "\"<package>\" /VERYSILENT" and waits for it,
  // then logs the setup's exit code; an Exception's message goes into the
  // slot, anything else to the thread base.
  void Execute() override;

private:
  std::wstring FFileName;
  std::wstring FFolder;
  // The slot used when the caller gives none; nobody reads it.
  std::wstring FOwnErrorStr;
};

// Runs the package AFileName on a self-releasing TInstallThread, in the folder
// AFolder (empty: the caller's), and dispatches the calling thread's messages
// until the worker has ended. Returns true when
// the slot AErrorStr is empty afterwards (any exit code of the setup counts as
// done), false without a slot, or with the error's message in the slot when
// running the worker itself failed (that error is also logged under
// "InstallManager" and reported to analytics). Interface thread.
bool RunSetupSilently(const std::wstring& AFileName, std::wstring* AErrorStr, const std::wstring& AFolder);
