#include <gtest/gtest.h>

#include "ChildChecks.h"
#include "Q3.Services.h"

namespace {

struct IFooService : IUnknown {
  static constexpr TGUID Guid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
  virtual int Answer() = 0;
};
struct IBarService : IUnknown {
  static constexpr TGUID Guid = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};
};

class TFooService : public TInterfacedObject<IFooService> {
public:
  explicit TFooService(int AAnswer, bool* ADestroyed = nullptr) : FAnswer(AAnswer), FDestroyed(ADestroyed) {}
  ~TFooService() override { if (FDestroyed) *FDestroyed = true; }
  int Answer() override { return FAnswer; }

private:
  int FAnswer;
  bool* FDestroyed;
};

// A COM object that is not one of ours: its class cannot be named.
class TForeignObject : public IFooService {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** AObj) override { *AObj = nullptr; return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  int Answer() override { return 0; }
};

template <class E, class F>
std::wstring MessageOf(F AAction) {
  try {
    AAction();
  } catch (const E& LError) {
    return LError.Message();
  }
  return L"(nothing raised)";
}

TComPtr<IFooService> Foo(int AAnswer, bool* ADestroyed = nullptr) {
  return TComPtr<IFooService>::Share(new TFooService(AAnswer, ADestroyed));
}

}  // namespace

TEST(TQ3Services, RegisteredServiceIsFoundByItsGuid) {
  TQ3Services LRegistry;
  LRegistry.AddService(IFooService::Guid, Foo(42).Get());
  EXPECT_TRUE(LRegistry.SupportsService(IFooService::Guid));
  IFooService* LService = nullptr;
  ASSERT_TRUE(LRegistry.SupportsService(IFooService::Guid, reinterpret_cast<void**>(&LService)));
  EXPECT_EQ(42, LService->Answer());
  LService->Release();
  auto LGot = LRegistry.GetService(IFooService::Guid);
  EXPECT_TRUE(LGot);
}

TEST(TQ3Services, SecondRegistrationRaisesAndKeepsTheFirst) {
  TQ3Services LRegistry;
  LRegistry.AddService(IFooService::Guid, Foo(1).Get());
  EXPECT_EQ(L"Service {11111111-2222-3333-4444-555555555555} already registered",
            MessageOf<EListError>([&] { LRegistry.AddService(IFooService::Guid, Foo(2).Get()); }));
  IFooService* LService = nullptr;
  ASSERT_TRUE(LRegistry.SupportsService(IFooService::Guid, reinterpret_cast<void**>(&LService)));
  EXPECT_EQ(1, LService->Answer());
  LService->Release();
}

TEST(TQ3Services, RejectedRegistrationsRaiseTheirTextsAndLeaveTheRegistryEmpty) {
  TQ3Services LRegistry;
  EXPECT_EQ(L"Argument must not be nil",
            MessageOf<EArgumentNilException>([&] { LRegistry.AddService(IFooService::Guid, nullptr); }));
  TForeignObject LForeign;
  EXPECT_EQ(L"Invalid argument", MessageOf<EArgumentException>([&] { LRegistry.AddService(IBarService::Guid, &LForeign); }));
  EXPECT_EQ(L"Class (anonymous namespace)::TFooService does not support interface {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}",
            MessageOf<EArgumentException>([&] { LRegistry.AddService(IBarService::Guid, Foo(1).Get()); }));
  EXPECT_FALSE(LRegistry.SupportsService(IFooService::Guid));
  EXPECT_FALSE(LRegistry.SupportsService(IBarService::Guid));
}

TEST(TQ3Services, UnknownGuidLookupsAndRemoval) {
  TQ3Services LRegistry;
  IFooService* LService = reinterpret_cast<IFooService*>(1);
  EXPECT_FALSE(LRegistry.SupportsService(IFooService::Guid, reinterpret_cast<void**>(&LService)));
  EXPECT_EQ(nullptr, LService);
  EXPECT_EQ(L"Item not found", MessageOf<EListError>([&] { (void)LRegistry.GetService(IFooService::Guid); }));
  EXPECT_NO_THROW(LRegistry.RemoveService(IFooService::Guid));
}

TEST(TQ3Services, RemovingAndFreeingReleaseTheReferences) {
  bool LRemovedGone = false, LFreedGone = false;
  {
    TQ3Services LRegistry;
    LRegistry.AddService(IFooService::Guid, Foo(1, &LRemovedGone).Get());
    EXPECT_FALSE(LRemovedGone);
    LRegistry.RemoveService(IFooService::Guid);
    EXPECT_TRUE(LRemovedGone);
    LRegistry.AddService(IFooService::Guid, Foo(2, &LFreedGone).Get());
  }
  EXPECT_TRUE(LFreedGone);
}

// The process-wide instance is one-way (created once, torn down for good), so
// each scenario runs in a fresh process of its own.
TEST(TQ3ServicesDeathTest, SupportsBeforeAnyAddCreatesAnEmptyRegistry) {
  EXPECT_EXIT(
      {
        TChildChecks LChecks;
        TComPtr<IFooService> LService = Foo(7);
        LChecks.Expect(!TQ3Services::Supports(LService), "an empty registry supports nothing");
        LChecks.Expect(!LService, "a failed Supports empties the pointer");
        TQ3Services::Add(IFooService::Guid, Foo(3).Get());
        if (LChecks.Expect(TQ3Services::Supports(LService), "the added service is supported"))
          LChecks.Expect(LService->Answer() == 3, "Supports gives the added service");
        ExitProcess(LChecks.ExitCode());
      },
      testing::ExitedWithCode(0), "");
}

TEST(TQ3ServicesDeathTest, AfterTearDownSupportsIsFalseAndRemoveIsQuiet) {
  EXPECT_EXIT(
      {
        TQ3Services::Add(IFooService::Guid, Foo(3).Get());
        TQ3Services::TearDown();
        TComPtr<IFooService> LService = Foo(7);
        TChildChecks LChecks;
        LChecks.Expect(!TQ3Services::Supports(LService), "after tear-down nothing is supported");
        LChecks.Expect(!LService, "a failed Supports empties the pointer");
        TQ3Services::Remove(IFooService::Guid);
        ExitProcess(LChecks.ExitCode());
      },
      testing::ExitedWithCode(0), "");
}
