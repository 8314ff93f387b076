// reap PROGRAM ARGS...: runs a test program and, once it has ended, passed, failed or crashed,
// ends every process it left behind: X servers, window managers and compositors, the program
// under test with its web processes, browsers. reap makes itself the subreaper of everything it
// starts, so a process whose parent has gone is still its descendant and is found here; each gets
// SIGTERM (an X server then removes its lock and socket), and SIGKILL whatever still runs after a
// grace period. A SIGINT, SIGTERM or SIGHUP sent to reap goes on to the program, which is killed
// should it outlive the grace period. reap ends as the program did: with its exit status, or by
// the same signal. When ctest ends a test at its time limit it kills the whole process tree,
// which with reap at its root holds the orphans too.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto grace = 5s;

struct ProcessEntry {
  pid_t parent = 0;
  bool zombie = false;
};

// /proc/PID/stat, or nothing when the process has gone meanwhile (its read then fails with ESRCH).
std::string stat_of(const char* pid) {
  const int fd = ::open((std::string("/proc/") + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[1024];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// Every process of the system with its parent, from /proc/PID/stat.
std::map<pid_t, ProcessEntry> process_table() {
  std::map<pid_t, ProcessEntry> table;
  DIR* proc = ::opendir("/proc");
  if (!proc) return table;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    const std::string stat = stat_of(entry->d_name);
    // The name in parentheses may hold anything: the fields after it start past its last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %ld", &state, &parent) != 2) continue;
    table[static_cast<pid_t>(pid)] = {static_cast<pid_t>(parent), state == 'Z'};
  }
  ::closedir(proc);
  return table;
}

// The living processes below this one.
std::set<pid_t> living_descendants() {
  const auto table = process_table();
  std::set<pid_t> below{::getpid()};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, entry] : table)
      if (below.contains(entry.parent) && below.insert(pid).second) grew = true;
  }
  below.erase(::getpid());
  std::erase_if(below, [&](pid_t pid) { return table.at(pid).zombie; });
  return below;
}

void reap_exited() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Ends what is left: SIGTERM once to each, SIGKILL to what outlives the grace period.
void end_leftovers() {
  const auto start = std::chrono::steady_clock::now();
  std::set<pid_t> asked;
  for (;;) {
    reap_exited();
    const auto left = living_descendants();
    if (left.empty()) break;
    const bool late = std::chrono::steady_clock::now() - start > grace;
    for (pid_t pid : left) {
      if (late) {
        ::kill(pid, SIGKILL);
      } else if (asked.insert(pid).second) {
        ::kill(pid, SIGTERM);
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  reap_exited();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: reap PROGRAM ARGS...\n");
    return 2;
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  // Signals are taken as they come, in the loop below.
  sigset_t handled, previous;
  sigemptyset(&handled);
  for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&handled, s);
  ::sigprocmask(SIG_BLOCK, &handled, &previous);

  const pid_t self = ::getpid();
  const pid_t program = ::fork();
  if (program < 0) {
    std::perror("reap: fork");
    return 1;
  }
  if (program == 0) {
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    // Should reap itself be killed, the program goes too.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != self) ::_exit(1);
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "reap: cannot run %s: %s\n", argv[1], std::strerror(errno));
    ::_exit(127);
  }

  // Wait for the program, reaping orphans as they end. Asked to stop, the program is asked too,
  // and killed should it still run after the grace period.
  int status = 0;
  std::optional<std::chrono::steady_clock::time_point> stop_by;
  for (bool running = true; running;) {
    siginfo_t info{};
    int signal = 0;
    if (stop_by) {
      const auto left = std::max(*stop_by - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{});
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      const timespec wait{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
      signal = ::sigtimedwait(&handled, &info, &wait);
      if (signal < 0 && errno == EAGAIN) ::kill(program, SIGKILL);
    } else {
      signal = ::sigwaitinfo(&handled, &info);
    }
    if (signal < 0) continue;
    if (signal != SIGCHLD) {
      ::kill(program, signal);
      if (!stop_by) stop_by = std::chrono::steady_clock::now() + grace;
      continue;
    }
    for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;)
      if (pid == program) {
        running = false;
        break;
      }
  }
  end_leftovers();

  if (WIFSIGNALED(status)) {
    // The same end as the program's, without a core file of reap's own.
    const int signal = WTERMSIG(status);
    ::prctl(PR_SET_DUMPABLE, 0);
    ::signal(signal, SIG_DFL);
    ::sigprocmask(SIG_UNBLOCK, &handled, nullptr);
    ::raise(signal);
    return 128 + signal;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
