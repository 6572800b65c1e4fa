#include "uInstallerCobranding.h"

#include <windows.h>
#include <msxml2.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "Q3.ComObj.h"
#include "Q3.Crypt.h"
#include "Q3.Handles.h"
#include "Q3.Logs.h"
#include "Q3.Utils.h"
#include "Q3.Windows.h"

namespace {

// MSXML 6's document; mingw-w64 has no msxml6.h, and msxml2.h's
// CLSID_DOMDocument names a class of an older version that no import library has.
constexpr CLSID CLSID_DOMDocument60 = {0x88D96A05, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};
// Declared by msxml2.h, defined by no import library.
constexpr IID CIID_IXMLDOMDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

using TScopedBStr = TScopedHandle<TNullHandleTraits<BSTR, &::SysFreeString>>;

// The executable, read through a handle that the caller keeps open. Reads go
// through a window of the file held in memory: the search walks backwards in
// small blocks and reads 22 bytes at every "@", and an unbranded program is
// walked whole, so a system call per read would cost a noticeable part of the
// start in a large file.
class TFileSource : public TCobrandingSource {
public:
  // Raises EOSError when the file's size cannot be read.
  explicit TFileSource(HANDLE AFile) : FFile(AFile) {
    LARGE_INTEGER LSize;
    if (!GetFileSizeEx(FFile, &LSize)) RaiseLastOSError();
    FSize = static_cast<uint64_t>(LSize.QuadPart);
  }

  uint64_t Size() override { return FSize; }

  size_t ReadAt(uint64_t AOffset, void* ABuffer, size_t ACount) override {
    if (AOffset >= FSize) return 0;
    const uint64_t LEnd = std::min<uint64_t>(FSize, AOffset + ACount);
    if (LEnd - AOffset > CWindowSize) return ReadFromFile(AOffset, ABuffer, static_cast<size_t>(LEnd - AOffset));
    if (AOffset < FWindowStart || LEnd > FWindowStart + FWindow.size()) {
      // The window ends a little past the request, so that the 22 bytes read
      // at an "@" near the block's end come from it too.
      const uint64_t LWindowEnd = std::min<uint64_t>(FSize, LEnd + CWindowOverlap);
      FWindowStart = LWindowEnd > CWindowSize ? LWindowEnd - CWindowSize : 0;
      FWindow.resize(static_cast<size_t>(LWindowEnd - FWindowStart));
      FWindow.resize(ReadFromFile(FWindowStart, FWindow.data(), FWindow.size()));
      if (AOffset < FWindowStart || AOffset >= FWindowStart + FWindow.size()) return 0;
    }
    const size_t LCount = static_cast<size_t>(std::min<uint64_t>(LEnd, FWindowStart + FWindow.size()) - AOffset);
    std::memcpy(ABuffer, FWindow.data() + (AOffset - FWindowStart), LCount);
    return LCount;
  }

private:
  static constexpr size_t CWindowSize = 256 * 1024;
  static constexpr size_t CWindowOverlap = 64;

  size_t ReadFromFile(uint64_t AOffset, void* ABuffer, size_t ACount) {
    size_t LDone = 0;
    while (LDone < ACount) {
      OVERLAPPED LPlace{};
      LPlace.Offset = static_cast<DWORD>(AOffset + LDone);
      LPlace.OffsetHigh = static_cast<DWORD>((AOffset + LDone) >> 32);
      DWORD LRead = 0;
      if (!ReadFile(FFile, static_cast<char*>(ABuffer) + LDone, static_cast<DWORD>(ACount - LDone), &LRead, &LPlace)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        RaiseLastOSError();
      }
      if (LRead == 0) break;
      LDone += LRead;
    }
    return LDone;
  }

  HANDLE FFile;
  uint64_t FSize = 0;
  uint64_t FWindowStart = 0;
  std::vector<char> FWindow;
};

// The file opened for reading with the sharing given; an invalid handle when
// the system refuses.
TScopedFileHandle OpenForReading(const std::wstring& AFileName, DWORD AShare) {
  return TScopedFileHandle(CreateFileW(LongPath(AFileName).c_str(), GENERIC_READ, AShare, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The node's name: an element's tag, "#text" for a text.
std::wstring NodeName(IXMLDOMNode* ANode) {
  BSTR LRaw = nullptr;
  OleCheck(ANode->get_nodeName(&LRaw), L"nodeName");
  TScopedBStr LName(LRaw);
  return LRaw ? std::wstring(LRaw, SysStringLen(LRaw)) : std::wstring();
}

// Whether the node is an element (not a text, comment or processing instruction).
bool IsElement(IXMLDOMNode* ANode) {
  DOMNodeType LType = NODE_INVALID;
  OleCheck(ANode->get_nodeType(&LType), L"nodeType");
  return LType == NODE_ELEMENT;
}

// The first child of ANode; null when it has none.
TComPtr<IXMLDOMNode> FirstChild(IXMLDOMNode* ANode) {
  TComPtr<IXMLDOMNode> LChild;
  OleCheck(ANode->get_firstChild(LChild.ReleaseAndGetAddressOf()), L"firstChild");
  return LChild;
}

// The node after ANode under the same parent; null after the last.
TComPtr<IXMLDOMNode> NextSibling(IXMLDOMNode* ANode) {
  TComPtr<IXMLDOMNode> LSibling;
  OleCheck(ANode->get_nextSibling(LSibling.ReleaseAndGetAddressOf()), L"nextSibling");
  return LSibling;
}

// The text of an element that holds exactly one text or character-data node,
// and that not empty. Raises EConvertError for any other element: reading ends
// there.
std::wstring ElementText(IXMLDOMNode* AElement) {
  const TComPtr<IXMLDOMNode> LText = FirstChild(AElement);
  DOMNodeType LType = NODE_INVALID;
  if (LText) OleCheck(LText->get_nodeType(&LType), L"nodeType");
  if ((LType != NODE_TEXT && LType != NODE_CDATA_SECTION) || NextSibling(LText.Get()))
    throw EConvertError(Format(L"<%s> holds no single text", {NodeName(AElement)}));
  BSTR LRaw = nullptr;
  OleCheck(LText->get_text(&LRaw), L"text");
  TScopedBStr LValue(LRaw);
  if (!LRaw || SysStringLen(LRaw) == 0) throw EConvertError(Format(L"<%s> is empty", {NodeName(AElement)}));
  return std::wstring(LRaw, SysStringLen(LRaw));
}

// APayload parsed by MSXML 6 (encoding from its byte-order mark or declaration),
// with no document type allowed and nothing outside it resolved; null when it is
// no well-formed document.
TComPtr<IXMLDOMDocument2> ParseDocument(std::string_view APayload) {
  TComPtr<IXMLDOMDocument2> LDocument;
  OleCheck(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, CIID_IXMLDOMDocument2,
                            reinterpret_cast<void**>(LDocument.ReleaseAndGetAddressOf())),
           L"Msxml2.DOMDocument.6.0");
  OleCheck(LDocument->put_async(VARIANT_FALSE), L"async");
  VARIANT LProhibit;
  VariantInit(&LProhibit);
  V_VT(&LProhibit) = VT_BOOL;
  V_BOOL(&LProhibit) = VARIANT_TRUE;
  OleCheck(LDocument->setProperty(TBStr(L"ProhibitDTD").Get(), LProhibit), L"ProhibitDTD");
  OleCheck(LDocument->put_resolveExternals(VARIANT_FALSE), L"resolveExternals");
  OleCheck(LDocument->put_validateOnParse(VARIANT_FALSE), L"validateOnParse");

  const TComPtr<IStream> LStream = TComPtr<IStream>::Attach(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(APayload.data()), static_cast<UINT>(APayload.size())));
  if (!LStream) RaiseLastOSError(ERROR_NOT_ENOUGH_MEMORY);
  VARIANT LSource;
  VariantInit(&LSource);
  V_VT(&LSource) = VT_UNKNOWN;
  V_UNKNOWN(&LSource) = LStream.Get();
  VARIANT_BOOL LLoaded = VARIANT_FALSE;
  if (FAILED(LDocument->load(LSource, &LLoaded)) || LLoaded != VARIANT_TRUE) return nullptr;

  // Wine's parser accepts ProhibitDTD and ignores it, expanding the entities
  // such a declaration defines: a document that carries one is refused here.
  TComPtr<IXMLDOMDocumentType> LDocumentType;
  OleCheck(LDocument->get_doctype(LDocumentType.ReleaseAndGetAddressOf()), L"doctype");
  if (LDocumentType) return nullptr;
  return LDocument;
}

// Width and height from the header (IHDR) of a PNG file: the chunk that must
// come first after the signature; nullopt when ABytes does not begin so.
std::optional<std::pair<uint32_t, uint32_t>> PngHeaderSize(std::string_view ABytes) {
  // The signature, then the chunk's length (13, big-endian) and type.
  static constexpr std::string_view CStart("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
  if (ABytes.size() < CStart.size() + 8 || !ABytes.starts_with(CStart)) return std::nullopt;
  const auto LBigEndian = [&](size_t AAt) {
    uint32_t LValue = 0;
    for (size_t LIndex = AAt; LIndex < AAt + 4; ++LIndex) LValue = (LValue << 8) | static_cast<uint8_t>(ABytes[LIndex]);
    return LValue;
  };
  return std::make_pair(LBigEndian(CStart.size()), LBigEndian(CStart.size() + 4));
}

// Logs "<AWhat><AFileName>: <class>: <message>" of the error being handled as
// a warning; inside a catch block. When even that line cannot be built for
// lack of memory, it is dropped: the branding is optional, and its absence
// shows by itself.
void LogReadingError(std::wstring_view AWhat, std::wstring_view AFileName = {}) noexcept {
  try {
    Log::w(L"%s%s: %s", {AWhat, AFileName, CurrentExceptionText()});
  } catch (const std::exception&) {
  }
}

} // namespace

TInstallerCobranding::TInstallerCobranding() : TInstallerCobranding(ApplicationExeName()) {}

TInstallerCobranding::TInstallerCobranding(const std::wstring& AFileName) { Load(AFileName); }

void TInstallerCobranding::Load(const std::wstring& AFileName) {
  try {
    // Writers shut out, so the bytes stay put while they are searched. When
    // someone already writes to the file (a browser still saving it, a
    // scanner), it is read in place all the same: a copy would have to go
    // where the user can reach, and this program may run elevated.
    TScopedFileHandle LFile = OpenForReading(AFileName, FILE_SHARE_READ);
    if (!LFile) LFile = OpenForReading(AFileName, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (!LFile) RaiseLastOSError();
    TFileSource LSource(LFile.Get());
    TMemoryStream LPayload;
    if (ExtractCobrandingBlock(LSource, LPayload)) ReadPayload(LPayload.Bytes());
  } catch (const std::exception&) {
    // Branding is optional: what was read stays, and the wizard decides by
    // IsExist. Lack of memory (a payload the XML parser blows up) is no
    // reason to end the program either.
    LogReadingError(L"The branding block cannot be read from ", AFileName);
  }
}

TPngImage TInstallerCobranding::LogoPicture() const noexcept {
  if (!IsExist() || FAboutLogo.Size() == 0) return TPngImage();
  try {
    const std::string_view LLogo = FAboutLogo.Bytes();
    const auto LSize = PngHeaderSize(LLogo);
    if (!LSize) {
      Log::w(L"The branding logo is ignored: it has no PNG header");
      return TPngImage();
    }
    if (LSize->first > CobrandingMaxLogoSide || LSize->second > CobrandingMaxLogoSide) {
      Log::w(L"The branding logo is ignored: its PNG header gives %u x %u pixels, more than %u x %u",
             {LSize->first, LSize->second, CobrandingMaxLogoSide, CobrandingMaxLogoSide});
      return TPngImage();
    }
    return TPngImage::FromBytes(LLogo.data(), LLogo.size());
  } catch (const std::exception&) {
    LogReadingError(L"The branding logo cannot be decoded");
    return TPngImage();
  }
}

void TInstallerCobranding::ReadPayload(std::string_view APayload) {
  TComApartmentScope LApartment;
  const TComPtr<IXMLDOMDocument2> LDocument = ParseDocument(APayload);
  if (!LDocument) return;
  TComPtr<IXMLDOMElement> LRoot;
  OleCheck(LDocument->get_documentElement(LRoot.ReleaseAndGetAddressOf()), L"documentElement");
  if (!LRoot || NodeName(LRoot.Get()) != L"cobranding") return;

  for (TComPtr<IXMLDOMNode> LChild = FirstChild(LRoot.Get()); LChild; LChild = NextSibling(LChild.Get())) {
    if (!IsElement(LChild.Get())) continue;
    const std::wstring LName = NodeName(LChild.Get());
    if (LName == L"company_name") {
      FCompanyName = ElementText(LChild.Get());
    } else if (LName == L"cobrand_id") {
      FCobranderId = ElementText(LChild.Get());
    } else if (LName == L"company_url") {
      FCompanyUrl = ElementText(LChild.Get());
    } else if (LName == L"files") {
      for (TComPtr<IXMLDOMNode> LFile = FirstChild(LChild.Get()); LFile; LFile = NextSibling(LFile.Get())) {
        if (!IsElement(LFile.Get()) || NodeName(LFile.Get()) != L"about_logo") continue;
        const std::string LLogo = DecodeBase64(ElementText(LFile.Get()));
        FAboutLogo.Write(LLogo.data(), LLogo.size());
        FAboutLogo.SetPosition(0);
      }
    }
  }
}

TInstallerCobranding& InstallerCobranding() {
  static TInstallerCobranding LInstance;
  return LInstance;
}
