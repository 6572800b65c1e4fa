/*
 * Turns failed COM results into exceptions and ties apartment, BSTR and VARIANT lifetimes to C++
 * scopes. OleCheck throws EOleSysError, whose text is composed before the Exception base is
 * constructed; copying a TOleVariant goes through that check, while its move and swap cannot
 * throw.
 */
#include "Q3.ComObj.h"

#include <objbase.h>

#include <new>
#include <utility>

TComApartmentScope::TComApartmentScope() noexcept
    : FInitialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

TComApartmentScope::~TComApartmentScope() {
  if (FInitialized) CoUninitialize();
}

namespace {

std::wstring OleErrorMessage(HRESULT AErrorCode, const std::wstring& AContext) {
  std::wstring LText = SysErrorMessage(static_cast<DWORD>(AErrorCode));
  std::wstring LMessage = LText.empty()
                              ? Format(L"OLE error %.8x", {static_cast<unsigned long>(AErrorCode)})
                              : Format(L"%s (%.8x)", {LText, static_cast<unsigned long>(AErrorCode)});
  return AContext.empty() ? LMessage : AContext + L": " + LMessage;
}

}  // namespace

EOleSysError::EOleSysError(HRESULT AErrorCode, const std::wstring& AContext)
    : Exception(OleErrorMessage(AErrorCode, AContext)), FErrorCode(AErrorCode) {}

void OleCheck(HRESULT AResult, const std::wstring& AContext) {
  if (FAILED(AResult)) throw EOleSysError(AResult, AContext);
}

// The explicit length keeps embedded null characters, and an empty text still gets a real BSTR, so
// null means out of memory.
TBStr::TBStr(const std::wstring& AText)
    : FValue(SysAllocStringLen(AText.data(), static_cast<UINT>(AText.size()))) {
  if (!FValue) throw std::bad_alloc();
}

TBStr::~TBStr() { SysFreeString(FValue); }

TOleVariant TOleVariant::Attach(VARIANT& AValue) noexcept {
  TOleVariant LResult;
  LResult.FValue = AValue;
  // Only resets the type tag: VariantClear here would free what LResult now owns.
  VariantInit(&AValue);
  return LResult;
}

TOleVariant::TOleVariant(const TOleVariant& AOther) {
  // VariantCopy clears its destination first, so FValue must already be a valid variant.
  VariantInit(&FValue);
  OleCheck(VariantCopy(&FValue, const_cast<VARIANT*>(&AOther.FValue)), L"VariantCopy");
}

TOleVariant::TOleVariant(TOleVariant&& AOther) noexcept : FValue(AOther.FValue) { VariantInit(&AOther.FValue); }

TOleVariant& TOleVariant::operator=(TOleVariant AOther) noexcept {
  // The previous value leaves with AOther, which frees it.
  std::swap(FValue, AOther.FValue);
  return *this;
}

VARIANT* TOleVariant::ReleaseAndGetAddressOf() noexcept {
  VariantClear(&FValue);
  return &FValue;
}
