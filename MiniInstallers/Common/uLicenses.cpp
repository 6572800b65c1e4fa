// Where the agreement texts come from: the server once per run, fetched off the
// interface thread, else the copies built into the program.
#include "uLicenses.h"

#include <algorithm>

#include "Q3.Charsets.h"
#include "Q3.Classes.h"
#include "Q3.HTTP.h"
#include "Q3.Strings.h"
#include "Q3.URLManager.h"
#include "Q3.Windows.h"

namespace {

// One document: its window's caption and heading, the redirector action that
// gives its text and the resource of the built-in copy.
struct TDocument {
  const wchar_t* Caption;
  const wchar_t* Action;
  const wchar_t* ResourceName;
};

constexpr TDocument CLicenseAgreement{L"License Agreement", raGetLicenseAgreementPage, L"LicenseAgreement"};
constexpr TDocument CPrivacyPolicy{L"Privacy Policy", raGetPrivacyPolicyPage, L"PrivacyPolicy"};

// Set while a document's text is fetched; the links do nothing meanwhile.
bool GFetching = false;

bool IsBlank(const std::wstring& AText) { return TrimText(AText).empty(); }

// Fetches one address with THTTP::Get, bounded to the agreement's size.
class TTextFetch : public TQ3Thread {
public:
  explicit TTextFetch(std::wstring AURL) : FURL(std::move(AURL)) {}
  // The answer, empty after a failure; read once the thread has ended.
  const std::wstring& Text() const noexcept { return FText; }

protected:
  void Execute() override { FText = THTTP::Get(FURL, TLicenses::MaxServerTextSize); }

private:
  const std::wstring FURL;
  std::wstring FText;
};

// The wait cursor over the main form while the object lives. The form's
// controls choose their cursors as the mouse moves over them (a link its hand),
// so the wait cursor is set again after every mouse message for the form.
class TWaitCursor {
public:
  explicit TWaitCursor(HWND AForm) {
    FForm = AForm;
    FHook.Reset(SetWindowsHookExW(WH_GETMESSAGE, &MessageHook, nullptr, GetCurrentThreadId()));
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  }
  ~TWaitCursor() {
    FHook.Reset();
    FForm = nullptr;
    // The window under the mouse chooses its cursor again, as after a move.
    POINT LPoint;
    HWND LWindow = GetCursorPos(&LPoint) ? WindowFromPoint(LPoint) : nullptr;
    if (LWindow && GetWindowThreadProcessId(LWindow, nullptr) == GetCurrentThreadId())
      SendMessageW(LWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(LWindow), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    else
      SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
  static LRESULT CALLBACK MessageHook(int ACode, WPARAM AWParam, LPARAM ALParam) {
    if (ACode == HC_ACTION) {
      const MSG& LMsg = *reinterpret_cast<const MSG*>(ALParam);
      const bool LMouse = (LMsg.message >= WM_MOUSEFIRST && LMsg.message <= WM_MOUSELAST) ||
                          (LMsg.message >= WM_NCMOUSEMOVE && LMsg.message <= WM_NCMBUTTONDBLCLK);
      if (LMouse && LMsg.hwnd && GetAncestor(LMsg.hwnd, GA_ROOT) == FForm) SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    }
    return CallNextHookEx(nullptr, ACode, AWParam, ALParam);
  }

  // The form of the living object; the hook has no other way to it.
  static inline HWND FForm = nullptr;
  TScopedHook FHook;
};

// THTTP::Get of AURL on a worker thread; the calling thread dispatches its
// messages until the answer is there.
std::wstring FetchDispatching(const std::wstring& AURL) {
  GFetching = true;
  struct TFetchingReset {
    ~TFetchingReset() { GFetching = false; }
  } LReset;
  TWaitCursor LCursor(ApplicationMainForm());
  auto LFetch = std::make_unique<TTextFetch>(AURL);
  LFetch->Start();
  WaitDispatching(LFetch->Handle());
  return LFetch->Text();
}

void ShowDocument(const TDocument& ADocument, std::wstring& ACache) {
  if (GFetching) return;
  if (IsBlank(ACache)) {
    try {
      ACache = FetchDispatching(TURLManager::BuildURL(ADocument.Action));
    } catch (const Exception&) {
      ACache.clear();
    }
  }
  if (IsBlank(ACache)) ACache = BuiltInText(ADocument.ResourceName);
  TAgreementForm::ShowAgreement(ADocument.Caption, ACache);
}

// The texts shown so far, kept for the run.
std::wstring& LicenseAgreementText() {
  static std::wstring LText;
  return LText;
}

std::wstring& PrivacyPolicyText() {
  static std::wstring LText;
  return LText;
}

}  // namespace

void TLicenses::ShowLicenseAgreement() { ShowDocument(CLicenseAgreement, LicenseAgreementText()); }

void TLicenses::ShowPrivacyPolicy() { ShowDocument(CPrivacyPolicy, PrivacyPolicyText()); }

std::wstring BuiltInText(const wchar_t* AName) {
  const std::string_view LBytes = ResourceBytes(ModuleInstance(), AName);
  if (LBytes.empty()) throw EResNotFound(Format(L"Resource %s not found", {AName}));
  return TextFromLines(LBytes);
}

std::wstring TextFromLines(std::string_view ABytes) {
  UINT LCodePage = CP_ACP;
  if (ABytes.starts_with("\xEF\xBB\xBF")) LCodePage = CP_UTF8;
  else if (ABytes.starts_with("\xFF\xFE")) LCodePage = CP_UTF16LE;
  else if (ABytes.starts_with("\xFE\xFF")) LCodePage = CP_UTF16BE;
  const std::wstring LText = DecodeText(std::string(ABytes), LCodePage);
  std::wstring LResult;
  LResult.reserve(LText.size() + 2);
  for (size_t LStart = 0; LStart < LText.size();) {
    const size_t LEnd = std::min(LText.find_first_of(L"\r\n", LStart), LText.size());
    LResult.append(LText, LStart, LEnd - LStart).append(L"\r\n");
    LStart = LEnd + (LText.compare(LEnd, 2, L"\r\n") == 0 ? 2 : 1);
  }
  return LResult;
}
