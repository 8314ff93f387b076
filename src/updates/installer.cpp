#include "updates/installer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/clock.hpp"
#include "base/environment.hpp"
#include "base/fs.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "platform/processes.hpp"
#include "updates/transfer.hpp"

extern char** environ;

namespace kv::updates {

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::expected<void, std::string> sync_folder(const std::filesystem::path& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

// The first line of a child's error output, for the reason of a failed trial run.
std::string first_line(std::string_view text) {
  const auto nl = text.find('\n');
  std::string line(text.substr(0, nl));
  if (line.size() > 200) line.resize(200);
  return line;
}

// What a child printed, for an error text: in double quotes, its first 200 bytes with quotes,
// backslashes and control characters escaped, so that the text shows exactly what came.
std::string quoted_output(std::string_view text) {
  constexpr std::size_t shown = 200;
  std::string plain;
  for (const char c : text.substr(0, shown)) {
    if (c == '"' || c == '\\') plain += '\\';
    plain += c;
  }
  return "\"" + escape_control(plain) + (text.size() > shown ? "\"…" : "\"");
}

std::string exit_reason(int status, std::string_view err) {
  std::string out;
  if (WIFSIGNALED(status)) out = "it was ended by signal " + std::to_string(WTERMSIG(status));
  else out = "it ended with status " + std::to_string(WEXITSTATUS(status));
  if (auto line = first_line(err); !line.empty()) out += ": " + line;
  return out;
}

// Spawns file --version with input from /dev/null and output and errors into the two pipes.
// A file still held open for writing by a thread's fork in flight can be briefly busy.
std::expected<pid_t, int> spawn_version(const std::filesystem::path& file, int out_fd, int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  std::string path = file.string();
  std::string flag = "--version";
  char* argv[] = {path.data(), flag.data(), nullptr};
  pid_t pid = -1;
  int err = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    err = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    if (err != ETXTBSY) break;
    ::poll(nullptr, 0, 20);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return std::unexpected(err);
  return pid;
}

}  // namespace

std::expected<void, std::string> trial_run(const std::filesystem::path& file, std::string_view version,
                                           std::chrono::milliseconds limit) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int err = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return std::unexpected(os_error_text(err));
  }
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]), err_read(err_pipe[0]), err_write(err_pipe[1]);
  // Reading never blocks: a child's own child may hold the pipes open after the child has ended.
  for (int fd : {out_read.get(), err_read.get()}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto pid = spawn_version(file, out_write.get(), err_write.get());
  out_write.reset();
  err_write.reset();
  if (!pid) return std::unexpected("the new program cannot run here: " + os_error_text(pid.error()));

  // Both outputs are drained as they come, so a talkative child never blocks; a little of each
  // is kept.
  constexpr std::size_t keep = 4096;
  std::string out, err;
  const MonoTime deadline = mono_now() + limit;
  int status = 0;
  bool ended = false;
  while (!ended) {
    pollfd fds[2];
    nfds_t n = 0;
    for (int fd : {out_read.get(), err_read.get()})
      if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
    ::poll(fds, n, 20);
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      const bool is_out = fds[i].fd == out_read.get();
      if (got > 0) {
        std::string& into = is_out ? out : err;
        into.append(buf, std::min(static_cast<std::size_t>(got), keep - std::min(keep, into.size())));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        (is_out ? out_read : err_read).reset();
      }
    }
    if (::waitpid(*pid, &status, WNOHANG) == *pid) {
      ended = true;
    } else if (mono_now() >= deadline) {
      ::kill(*pid, SIGKILL);
      ::waitpid(*pid, &status, 0);
      return std::unexpected("the new program did not answer --version within " + duration_text(limit));
    }
  }
  // What the child wrote just before it ended may still wait in the pipes.
  for (auto* fd : {&out_read, &err_read}) {
    char buf[4096];
    ssize_t got;
    while (fd->get() >= 0 && (got = ::read(fd->get(), buf, sizeof buf)) > 0) {
      std::string& into = fd == &out_read ? out : err;
      into.append(buf, std::min(static_cast<std::size_t>(got), keep - std::min(keep, into.size())));
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::unexpected("the new program cannot run here: " + exit_reason(status, err));
  const std::string expected = std::string(version) + "\n";
  if (out != expected)
    return std::unexpected("the new program answers --version with " + quoted_output(out) + ", not " +
                           quoted_output(expected));
  return {};
}

std::expected<void, std::string> put_in_place(const ProgramFile& running, std::string_view package,
                                              std::string_view version, const InstallSeams& seams) {
  auto failed = [](std::string why) { return std::unexpected("update_failed:" + std::move(why)); };
  const std::filesystem::path& target = running.path;
  const std::filesystem::path folder = target.parent_path();

  // 1. The path must still hold the program that runs.
  struct stat now {};
  if (::stat(target.c_str(), &now) != 0)
    return failed("the program file " + target.string() + " is gone: " + os_error_text(errno));
  if (static_cast<u64>(now.st_dev) != running.device || static_cast<u64>(now.st_ino) != running.inode)
    return failed("the program file " + target.string() + " has been replaced since this program started");

  // 2. The new file, beside the old one so that the rename stays within one file system.
  std::string leaf = ".";
  leaf += target.filename().string();
  leaf += ".update-XXXXXX";
  std::string name = (folder / leaf).string();
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return failed("cannot write to the folder " + folder.string() + ": " + os_error_text(errno));
  const std::filesystem::path fresh = name;
  struct Cleanup {
    const std::filesystem::path& file;
    bool keep = false;
    ~Cleanup() {
      if (!keep) ::unlink(file.c_str());
    }
  } cleanup{fresh};
  const auto& write = seams.write_package ? seams.write_package : std::function<bool(int, std::string_view)>(write_all);
  if (::fchmod(fd.get(), 0700) != 0 || !write(fd.get(), package) || ::fsync(fd.get()) != 0)
    return failed("cannot write the new program to " + fresh.string() + ": " + os_error_text(errno));
  fd.reset();

  // 3. It must run here and be the version it was signed as.
  if (auto ran = trial_run(fresh, version, seams.trial_limit); !ran) return failed(ran.error());

  // 4. The game may have started meanwhile.
  if (seams.game_running && seams.game_running()) return std::unexpected(std::string("update_game_running"));

  // 5. In place, with the old file's permission bits.
  if (::chmod(fresh.c_str(), now.st_mode & 07777) != 0)
    return failed("cannot set the permissions of " + fresh.string() + ": " + os_error_text(errno));
  if (::rename(fresh.c_str(), target.c_str()) != 0)
    return failed("cannot replace " + target.string() + ": " + os_error_text(errno));
  cleanup.keep = true;
  // The rename is done; a failed folder sync only risks it on a crash, which leaves one of the two.
  (void)sync_folder(folder);
  return {};
}

std::string restart_into(const std::filesystem::path& path) {
  // Nothing of this image may live on in the next: an open X connection would keep its windows.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    if (DIR* fds = ::opendir("/proc/self/fd")) {
      while (const dirent* e = ::readdir(fds)) {
        const int fd = std::atoi(e->d_name);
        if (fd > 2) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
      ::closedir(fds);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  std::string file = path.string();
  char* argv[] = {file.data(), nullptr};
  // The next image sets its own preferences again; inherited, they would pass for the user's and
  // reach the programs it starts for the user.
  auto env = environment_for_children();
  ::execve(file.c_str(), argv, env.data());
  return os_error_text(errno);
}

void reap_inherited_children() {
  // The real process list, whatever list the game checks are shown.
  auto children = platform::child_processes("/proc", static_cast<u32>(::getpid()));
  if (children.empty()) return;
  auto reaper = spawn_thread("reap-children", [children = std::move(children)] {
    for (u32 pid : children) {
      while (::waitpid(static_cast<pid_t>(pid), nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  });
  if (reaper) reaper->detach();
}

}  // namespace kv::updates
