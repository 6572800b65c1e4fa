// The built product's imports as the loader reads them. The program runs
// elevated from a downloads folder, where anyone may have left a DLL named like
// one of its imports: so it imports statically only KnownDLLs, which the loader
// maps from System32 whatever lies beside it, and delay-loads every other system
// library, which it loads from System32 by full path before anything else
// could load it by name.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Q3.Handles.h"
#include "TestTree.h"
#include "TradewellKnownDlls.h"

namespace {


std::string Lower(std::string AText) {
  for (char& LChar : AText) LChar = static_cast<char>(tolower(static_cast<unsigned char>(LChar)));
  return AText;
}

bool IsKnownDll(const std::string& AName) {
  return std::find(std::begin(CKnownDlls), std::end(CKnownDlls), Lower(AName)) != std::end(CKnownDlls);
}

bool IsDeferredKnownDll(const std::string& AName) {
  return std::find(std::begin(CDeferredKnownDlls), std::end(CDeferredKnownDlls), Lower(AName)) !=
         std::end(CDeferredKnownDlls);
}

// A library the program loads on its first call into it.
struct TDelayedDll {
  std::string Name;
  // By name, or "#<ordinal>".
  std::vector<std::string> Functions;
  // What each function's import slot holds before that call: the address of
  // the thunk that loads the library.
  std::vector<uintptr_t> Slots;
};

class ProductImports : public TProductImageTest {
protected:
  DWORD ImageSize() const { return FHeaders->OptionalHeader.SizeOfImage; }

  bool InImage(DWORD ARva, DWORD ASize) const { return ARva != 0 && ARva < ImageSize() && ASize <= ImageSize() - ARva; }

  // The name at ARva when it is one: letters, digits, "_", "." or "@", ending
  // inside the image; else empty.
  std::string NameAt(DWORD ARva) const {
    std::string LName;
    for (DWORD LRva = ARva; InImage(LRva, 1) && LName.size() < 256; ++LRva) {
      const char LChar = static_cast<char>(FBase[LRva]);
      if (LChar == '\0') return LName;
      if (!isalnum(static_cast<unsigned char>(LChar)) && !strchr("_.@", LChar)) break;
      LName.push_back(LChar);
    }
    return std::string();
  }

  std::vector<std::string> StaticImports() const {
    std::vector<std::string> LResult;
    const IMAGE_DATA_DIRECTORY& LDirectory = FHeaders->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* LEntry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(FBase + LDirectory.VirtualAddress);
         LEntry->Name; ++LEntry)
      LResult.push_back(NameAt(LEntry->Name));
    return LResult;
  }

  // GNU ld leaves the delay-import directory of the header empty, so the
  // descriptors are found by their shape: RVA-based, unbound, naming a DLL,
  // with a name table of functions.
  std::vector<TDelayedDll> DelayedImports() const {
    std::vector<TDelayedDll> LResult;
    const IMAGE_SECTION_HEADER* LSections = IMAGE_FIRST_SECTION(FHeaders);
    for (WORD LIndex = 0; LIndex < FHeaders->FileHeader.NumberOfSections; ++LIndex) {
      const IMAGE_SECTION_HEADER& LSection = LSections[LIndex];
      const DWORD LEnd = LSection.VirtualAddress + LSection.Misc.VirtualSize;
      for (DWORD LRva = LSection.VirtualAddress; LRva + sizeof(IMAGE_DELAYLOAD_DESCRIPTOR) <= LEnd; LRva += 4) {
        TDelayedDll LDll;
        if (ReadDelayDescriptor(*reinterpret_cast<const IMAGE_DELAYLOAD_DESCRIPTOR*>(FBase + LRva), LDll))
          LResult.push_back(LDll);
      }
    }
    return LResult;
  }

  // Whether AAddress lies in an executable section of the image, at the
  // address it was mapped to or, unrelocated, at its preferred one (Wine maps
  // an image loaded without its references unrelocated).
  bool IsCode(uintptr_t AAddress) const {
    const IMAGE_SECTION_HEADER* LSections = IMAGE_FIRST_SECTION(FHeaders);
    for (uintptr_t LBase : {reinterpret_cast<uintptr_t>(FBase), uintptr_t{FHeaders->OptionalHeader.ImageBase}}) {
      for (WORD LIndex = 0; LIndex < FHeaders->FileHeader.NumberOfSections; ++LIndex) {
        const IMAGE_SECTION_HEADER& LSection = LSections[LIndex];
        const uintptr_t LStart = LBase + LSection.VirtualAddress;
        if ((LSection.Characteristics & IMAGE_SCN_MEM_EXECUTE) && AAddress >= LStart &&
            AAddress < LStart + LSection.Misc.VirtualSize)
          return true;
      }
    }
    return false;
  }

private:
  bool ReadDelayDescriptor(const IMAGE_DELAYLOAD_DESCRIPTOR& ADescriptor, TDelayedDll& ADll) const {
    if (ADescriptor.Attributes.AllAttributes != 1 || ADescriptor.BoundImportAddressTableRVA != 0 ||
        ADescriptor.UnloadInformationTableRVA != 0 || ADescriptor.TimeDateStamp != 0 ||
        !InImage(ADescriptor.ModuleHandleRVA, sizeof(HMODULE)))
      return false;
    ADll.Name = NameAt(ADescriptor.DllNameRVA);
    const std::string LLower = Lower(ADll.Name);
    if (LLower.size() < 5 || (LLower.compare(LLower.size() - 4, 4, ".dll") != 0 &&
                              LLower.compare(LLower.size() - 4, 4, ".drv") != 0))
      return false;
    for (DWORD LIndex = 0;; ++LIndex) {
      const DWORD LEntryRva = ADescriptor.ImportNameTableRVA + LIndex * sizeof(DWORD);
      const DWORD LSlotRva = ADescriptor.ImportAddressTableRVA + LIndex * sizeof(DWORD);
      if (!InImage(LEntryRva, sizeof(DWORD)) || !InImage(LSlotRva, sizeof(DWORD))) return false;
      const DWORD LEntry = *reinterpret_cast<const DWORD*>(FBase + LEntryRva);
      if (LEntry == 0) return !ADll.Functions.empty();
      if (IMAGE_SNAP_BY_ORDINAL32(LEntry)) {
        ADll.Functions.push_back("#" + std::to_string(IMAGE_ORDINAL32(LEntry)));
      } else {
        std::string LFunction = NameAt(LEntry + sizeof(WORD));
        if (LFunction.empty()) return false;
        ADll.Functions.push_back(LFunction);
      }
      ADll.Slots.push_back(*reinterpret_cast<const DWORD*>(FBase + LSlotRva));
    }
  }
};

}  // namespace

TEST_F(ProductImports, StaticallyImportsOnlyKnownDlls) {
  const std::vector<std::string> LImports = StaticImports();
  ASSERT_FALSE(LImports.empty());
  for (const std::string& LName : LImports) {
    EXPECT_TRUE(IsKnownDll(LName)) << LName << " is imported statically";
    EXPECT_FALSE(IsDeferredKnownDll(LName)) << LName << " is loaded before the program starts";
  }
}

TEST_F(ProductImports, DelayLoadsTheSystemLibrariesThatAreNotKnownDlls) {
  std::set<std::string> LDelayed;
  for (const TDelayedDll& LDll : DelayedImports()) {
    EXPECT_TRUE(!IsKnownDll(LDll.Name) || IsDeferredKnownDll(LDll.Name)) << LDll.Name << " needs no delay";
    EXPECT_TRUE(LDelayed.insert(Lower(LDll.Name)).second) << LDll.Name << " has two descriptors";
  }
  // Libraries whose functions the product calls. For version.dll this is the
  // proof: the planting scenario leaves it out, as Wine's own user32 imports
  // it from beside any program before its first instruction (Windows' does not).
  for (const char* LName : {"version.dll", "comctl32.dll", "winhttp.dll", "bcrypt.dll", "crypt32.dll", "msimg32.dll",
                            "ole32.dll", "shell32.dll"})
    EXPECT_TRUE(LDelayed.count(LName)) << LName << " is not delay-loaded";
}

TEST_F(ProductImports, PreloadsEveryDelayedLibraryThatIsNotAKnownDll) {
  const std::vector<TDelayedDll> LDelayed = DelayedImports();
  ASSERT_FALSE(LDelayed.empty());
  for (const TDelayedDll& LDll : LDelayed) {
    if (IsKnownDll(LDll.Name)) continue;
    const std::string LName = Lower(LDll.Name);
    const std::wstring LWide(LName.begin(), LName.end());
    EXPECT_NE(std::end(CPreloadedDlls),
              std::find(std::begin(CPreloadedDlls), std::end(CPreloadedDlls), LWide))
        << LDll.Name << " is not preloaded";
  }
}

TEST_F(ProductImports, EveryDelayedFunctionHasItsThunkAndIsExportedBySystem32) {
  const std::vector<TDelayedDll> LDelayed = DelayedImports();
  ASSERT_FALSE(LDelayed.empty());
  for (const TDelayedDll& LDll : LDelayed) {
    TScopedLibrary LLibrary(LoadLibraryExW(std::wstring(LDll.Name.begin(), LDll.Name.end()).c_str(), nullptr,
                                           LOAD_LIBRARY_SEARCH_SYSTEM32));
    ASSERT_TRUE(LLibrary) << LDll.Name << " is not in System32";
    for (size_t LIndex = 0; LIndex < LDll.Functions.size(); ++LIndex) {
      const std::string& LFunction = LDll.Functions[LIndex];
      // A slot that points at no code sends the first call nowhere.
      EXPECT_TRUE(IsCode(LDll.Slots[LIndex])) << LDll.Name << "!" << LFunction << " has no thunk";
      const char* LProcName =
          LFunction[0] == '#' ? MAKEINTRESOURCEA(std::stoi(LFunction.substr(1))) : LFunction.c_str();
      EXPECT_NE(nullptr, reinterpret_cast<void*>(GetProcAddress(LLibrary.Get(), LProcName)))
          << LDll.Name << " exports no " << LFunction;
    }
  }
}
