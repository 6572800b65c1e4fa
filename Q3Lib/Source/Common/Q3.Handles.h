#pragma once
// Move-only owners for Windows handles and COM pointers. One template, one traits
// struct per handle kind; copies are deleted so a handle has exactly one owner.

#include <windows.h>
#include <unknwn.h>
#include <utility>

template <class Traits>
class TScopedHandle {
public:
  using Handle = typename Traits::Handle;

  TScopedHandle() noexcept : FHandle(Traits::NullHandle()) {}
  explicit TScopedHandle(Handle AHandle) noexcept : FHandle(AHandle) {}
  TScopedHandle(TScopedHandle&& AOther) noexcept : FHandle(AOther.Take()) {}
  TScopedHandle& operator=(TScopedHandle&& AOther) noexcept {
    if (this != &AOther) Reset(AOther.Take());
    return *this;
  }
  TScopedHandle(const TScopedHandle&) = delete;
  TScopedHandle& operator=(const TScopedHandle&) = delete;
  ~TScopedHandle() { Reset(); }

  // Closes the current handle (keeping GetLastError() as it was) and owns ANew.
  void Reset(Handle ANew = Traits::NullHandle()) noexcept {
    if (FHandle != ANew && Traits::IsValid(FHandle)) {
      DWORD LError = GetLastError();
      Traits::Close(FHandle);
      SetLastError(LError);
    }
    FHandle = ANew;
  }
  // Gives up ownership; the caller closes the returned handle.
  [[nodiscard]] Handle Take() noexcept {
    Handle LResult = FHandle;
    FHandle = Traits::NullHandle();
    return LResult;
  }
  Handle Get() const noexcept { return FHandle; }
  bool IsValid() const noexcept { return Traits::IsValid(FHandle); }
  explicit operator bool() const noexcept { return IsValid(); }

private:
  Handle FHandle;
};

// Kernel handles whose "none" is NULL (threads, events, processes, mappings).
struct THandleTraits {
  using Handle = HANDLE;
  static Handle NullHandle() noexcept { return nullptr; }
  static bool IsValid(Handle H) noexcept { return H != nullptr && H != INVALID_HANDLE_VALUE; }
  static void Close(Handle H) noexcept { ::CloseHandle(H); }
};
using TScopedKernelHandle = TScopedHandle<THandleTraits>;

// File handles, whose "none" is INVALID_HANDLE_VALUE.
struct TFileHandleTraits : THandleTraits {
  static Handle NullHandle() noexcept { return INVALID_HANDLE_VALUE; }
};
using TScopedFileHandle = TScopedHandle<TFileHandleTraits>;

// Handles whose "none" is null and that one call of AClose releases.
template <class H, auto AClose>
struct TNullHandleTraits {
  using Handle = H;
  static Handle NullHandle() noexcept { return nullptr; }
  static bool IsValid(Handle AHandle) noexcept { return AHandle != nullptr; }
  static void Close(Handle AHandle) noexcept { AClose(AHandle); }
};

using TScopedRegKey = TScopedHandle<TNullHandleTraits<HKEY, &::RegCloseKey>>;

using TScopedLibrary = TScopedHandle<TNullHandleTraits<HMODULE, &::FreeLibrary>>;

using TScopedGdiObject = TScopedHandle<TNullHandleTraits<HGDIOBJ, &::DeleteObject>>;

// Device contexts made with CreateCompatibleDC.
using TScopedMemoryDC = TScopedHandle<TNullHandleTraits<HDC, &::DeleteDC>>;

using TScopedWindow = TScopedHandle<TNullHandleTraits<HWND, &::DestroyWindow>>;

using TScopedHook = TScopedHandle<TNullHandleTraits<HHOOK, &::UnhookWindowsHookEx>>;

// Memory that the system allocated for the caller with LocalAlloc: the texts of
// FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER), the array of CommandLineToArgvW.
using TScopedLocalMemory = TScopedHandle<TNullHandleTraits<HLOCAL, &::LocalFree>>;

// Owning COM pointer: releases on destruction, AddRefs on copy.
template <class T>
class TComPtr {
public:
  TComPtr() noexcept = default;
  TComPtr(std::nullptr_t) noexcept {}
  // Takes over a reference the caller already holds (as returned by CoCreateInstance).
  static TComPtr Attach(T* APtr) noexcept { TComPtr LResult; LResult.FPtr = APtr; return LResult; }
  // Adds a reference of its own.
  static TComPtr Share(T* APtr) noexcept { if (APtr) APtr->AddRef(); return Attach(APtr); }
  TComPtr(const TComPtr& AOther) noexcept : FPtr(AOther.FPtr) { if (FPtr) FPtr->AddRef(); }
  TComPtr(TComPtr&& AOther) noexcept : FPtr(std::exchange(AOther.FPtr, nullptr)) {}
  TComPtr& operator=(TComPtr AOther) noexcept { std::swap(FPtr, AOther.FPtr); return *this; }
  ~TComPtr() { Reset(); }

  void Reset() noexcept { if (T* LPtr = std::exchange(FPtr, nullptr)) LPtr->Release(); }
  T* Get() const noexcept { return FPtr; }
  T* operator->() const noexcept { return FPtr; }
  explicit operator bool() const noexcept { return FPtr != nullptr; }
  // For out-parameters of COM calls: releases what is held and exposes the slot.
  T** ReleaseAndGetAddressOf() noexcept { Reset(); return &FPtr; }

private:
  T* FPtr = nullptr;
};
