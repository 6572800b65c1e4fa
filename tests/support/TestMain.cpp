// Entry of every test exe: GoogleMock's flags, then all tests.
#include <gmock/gmock.h>

int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
