#include <gtest/gtest.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests fork a copy of a multi-threaded process; "threadsafe" re-executes instead.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Programs started by tests put their extension bridge on any free port, so that only the
  // tests that talk to the extension's own port (and hold its ctest lock) ever bind it.
  ::setenv("KVX_TEST_BRIDGE_PORT", "0", 0);
  return RUN_ALL_TESTS();
}
