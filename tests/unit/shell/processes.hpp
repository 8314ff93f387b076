// The process list the shell's tests let the program see (KVX_TEST_PROC_ROOT). The program reads
// where the list lies once per process, so one list serves every test of this program; it is set
// before the first test runs and holds nothing unless a test adds to it. No stand-in game of
// another test run on the machine ever counts.
#pragma once

#include "support/fake_proc.hpp"

namespace kv::lib {

kvtest::FakeProc& shell_processes();

}  // namespace kv::lib
