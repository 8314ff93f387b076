// reap, under which every test runs: whatever the test program leaves running ends with it, a
// process that left its parent included, and reap ends as the program did.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

bool running(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

std::vector<pid_t> pids_in(const std::filesystem::path& file) {
  std::vector<pid_t> pids;
  std::ifstream in(file);
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

TEST(Reap, WhatTheProgramLeftRunningEndsWithItAndItsEndIsReapsOwn) {
  const struct {
    const char* end;  // how the program ends after leaving two processes behind
    int status;
  } cases[] = {{"exit 3", 3}, {"exit 0", 0}, {"kill -SEGV $$", 128 + SIGSEGV}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    kvtest::TempDir dir;
    const auto pids = dir.path() / "pids";
    // One child of the program and one that left it for a session of its own, both asleep for
    // far longer than the test runs.
    const std::string script = "sleep 600 & echo $! >>'" + pids.string() + "'; setsid -f sh -c 'echo $$ >>\"" +
                               pids.string() + "\"; exec sleep 600'; while [ $(wc -l <'" + pids.string() +
                               "') -lt 2 ]; do :; done; " + c.end;
    const auto r = kvtest::run_program(KVX_REAP_PATH, {"sh", "-c", script});
    EXPECT_EQ(r.status, c.status);
    const auto left = pids_in(pids);
    ASSERT_EQ(left.size(), 2u);
    for (pid_t pid : left) EXPECT_FALSE(running(pid)) << "process " << pid << " still runs";
  }
}

TEST(Reap, AProgramThatCannotStartFailsAsTheShellWould) {
  EXPECT_EQ(kvtest::run_program(KVX_REAP_PATH, {"/nonexistent/program"}).status, 127);
  EXPECT_EQ(kvtest::run_program(KVX_REAP_PATH, {}).status, 2);
}

}  // namespace
