/*
 * Keeps one fake process list per test program, made on first use, and sets KVX_TEST_PROC_ROOT to
 * its folder before any test runs.
 */
#include "processes.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace kv::lib {

kvtest::FakeProc& shell_processes() {
  static kvtest::FakeProc processes;
  return processes;
}

namespace {

class ProcessList : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("KVX_TEST_PROC_ROOT", shell_processes().path().c_str(), 1); }
};

[[maybe_unused]] const ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new ProcessList);

}  // namespace
}  // namespace kv::lib
