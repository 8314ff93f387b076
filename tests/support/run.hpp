// Runs a program of the build (kvx, kestavo) and collects its exit status and standard output.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <expected>
#include <string>
#include <vector>

extern char** environ;

namespace kvtest {

struct RunResult {
  int status = -1;  // exit code, or 128 + signal
  std::string out;
};

// With errors_too, the standard error stream is collected into out as well.
inline RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                             bool errors_too = false) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  if (errors_too) posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipefd[1]);
  RunResult r;
  if (err != 0) {
    close(pipefd[0]);
    return r;
  }
  char buf[4096];
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Programs that know where kvx is (tests; benchmarks do not).
#ifdef KVX_KVX_PATH
inline RunResult run_kvx(const std::vector<std::string>& args) { return run_program(KVX_KVX_PATH, args); }

// `kvx call NAME ARGS` against the running test build: the reply as JSON text, or the error text
// ("no answer ..." when the program did not answer at all).
inline std::expected<std::string, std::string> kvx_call(const std::string& name, const std::string& args_json = "{}") {
  const RunResult r = run_kvx({"call", name, args_json});
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  if (r.status == 0) return out;
  if (out.starts_with("error: ")) return std::unexpected(out.substr(7));
  return std::unexpected("no answer (status " + std::to_string(r.status) + ")");
}
#endif

}  // namespace kvtest
