// The desktop entries the program writes for itself: the quoting of its path (checked by the
// desktop's own tools: desktop-file-validate accepts the entry and gio starts the right file),
// the address handler on a temporary home, and starting at log-in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/xdg_registration.hpp"
#include "support/env_var.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace kv::platform {
namespace {

using kvtest::EnvVar;
using kvtest::slurp;
using kvtest::spit;
using kvtest::TempDir;
namespace fs = std::filesystem;

// Paths of plain characters go bare. Paths holding spaces or shell-special characters are
// double-quoted, with `"`, `$`, backtick and `\` escaped by a backslash, and that backslash
// doubled again by the entry file's own escaping. A `%`, a control character, invalid UTF-8 or an
// empty path is refused, by `url_handler_entry` too.
TEST(DesktopEntries, ThePathIsQuotedWhereTheEntryRulesSayOrRefused) {
  struct Case {
    const char* path;
    const char* exec;  // null: refused
  };
  const Case cases[] = {
      {"/opt/kestavo/kestavo", "/opt/kestavo/kestavo"},
      {"/opt/Kest\u00E4vo-1.0_b+c=d,e@f/kestavo", "/opt/Kest\u00E4vo-1.0_b+c=d,e@f/kestavo"},
      {"/home/a b/Kestavo Beta/kestavo", R"("/home/a b/Kestavo Beta/kestavo")"},
      {"/tmp/q\"uote", R"("/tmp/q\\"uote")"},
      {"/tmp/$HOME/`id`", R"("/tmp/\\$HOME/\\`id\\`")"},
      {"/tmp/back\\slash", R"("/tmp/back\\\\slash")"},
      {"/tmp/it's;&|<>~*?#()=\u00E9", "\"/tmp/it's;&|<>~*?#()=\u00E9\""},
      {"/tmp/100%", nullptr},
      {"/tmp/%u", nullptr},
      {"/tmp/line\nExec=evil", nullptr},
      {"/tmp/tab\there", nullptr},
      {"/tmp/\xC3(", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto quoted = desktop_exec_argument(c.path);
    if (!c.exec) {
      EXPECT_FALSE(quoted.has_value());
      EXPECT_FALSE(url_handler_entry(c.path).has_value());
      continue;
    }
    ASSERT_TRUE(quoted.has_value()) << quoted.error();
    EXPECT_EQ(*quoted, c.exec);
  }
  // The handler entry passes the opened address as `%u`, while the autostart entry passes
  // `--autostart`.
  EXPECT_EQ(url_handler_entry("/opt/k/kestavo").value(),
            "[Desktop Entry]\nType=Application\nName=Kestavo\nExec=/opt/k/kestavo %u\n"
            "MimeType=x-scheme-handler/kestavo;\nNoDisplay=true\nTerminal=false\n");
  EXPECT_EQ(autostart_entry("/opt/k/kestavo").value(),
            "[Desktop Entry]\nType=Application\nName=Kestavo\nExec=/opt/k/kestavo --autostart\n"
            "X-GNOME-Autostart-enabled=true\nTerminal=false\n");
}

// A stand-in program at an awkward path that reports its own path and arguments through a pipe.
TEST(DesktopEntries, TheDesktopsToolsAcceptTheEntryAndStartTheRightFile) {
  TempDir dir;
  const fs::path fifo = dir / "said";
  // One FIFO serves every name. Each launched script writes to it, and the loop below reads it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string name : {"plain", "a b", "q\"uote", "$HOME `id`", "back\\slash", "it's;&|<>~*?#()=\u00E9"}) {
    SCOPED_TRACE(name);
    const fs::path folder = dir / name;
    fs::create_directories(folder);
    const fs::path exe = folder / "kestavo";
    // The script writes its own path (`$0`) and its arguments to the FIFO, so the test sees which
    // file gio ran and with what.
    spit(exe, "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$*\" > '" + fifo.string() + "'\n");
    ::chmod(exe.c_str(), 0755);
    const fs::path entry = dir / "kestavo.desktop";
    spit(entry, autostart_entry(exe.string()).value());

    const auto valid = kvtest::run_program("/usr/bin/desktop-file-validate", {entry.string()});
    EXPECT_EQ(valid.status, 0) << valid.out;

    // Opened before the launch without waiting; the program's write then arrives in the pipe.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto launched = kvtest::run_program("/usr/bin/gio", {"launch", entry.string()});
    ASSERT_EQ(launched.status, 0) << launched.out;
    std::string said;
    // Waits up to 20 seconds for data. It stops after a timeout, at end of data once something has
    // arrived, or on hang-up with nothing left to read. A failed read before any data just polls
    // again.
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20'000) <= 0) break;
      char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0 && !said.empty()) break;
      if (n > 0) said.append(buf, static_cast<std::size_t>(n));
      if (n == 0 && (p.revents & POLLHUP)) break;
    }
    ::close(fd);
    EXPECT_EQ(said, exe.string() + "|--autostart");
  }
}

// Points HOME and the XDG data and config folders at a temporary directory, passes nullptr for
// XDG_CURRENT_DESKTOP, and points XDG_DATA_DIRS at a folder that does not exist. `dir` is declared
// first because the variables below are built from its path.
class TemporaryHome : public ::testing::Test {
 protected:
  TemporaryHome() {
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "config");
  }
  XdgHome home() const { return xdg_home_from_env(); }

  TempDir dir;
  EnvVar home_var{"HOME", dir.path().c_str()};
  EnvVar data{"XDG_DATA_HOME", (dir / "data").c_str()};
  EnvVar config{"XDG_CONFIG_HOME", (dir / "config").c_str()};
  EnvVar desktop{"XDG_CURRENT_DESKTOP", nullptr};
  EnvVar data_dirs{"XDG_DATA_DIRS", (dir / "none").c_str()};
};

TEST_F(TemporaryHome, TheAddressHandlerIsWrittenAndMadeTheSchemesDefault) {
  // Registering writes the handler entry and makes it the default for the scheme, as xdg-mime's
  // query confirms.
  ASSERT_TRUE(register_url_handler(home(), "/opt/k b/kestavo"));
  EXPECT_EQ(slurp(dir / "data" / "applications" / "kestavo-url.desktop"), url_handler_entry("/opt/k b/kestavo").value());
  const auto query = kvtest::run_program("/usr/bin/xdg-mime", {"query", "default", "x-scheme-handler/kestavo"});
  EXPECT_EQ(query.out, "kestavo-url.desktop\n");
  // A path no desktop can start writes nothing.
  EXPECT_FALSE(register_url_handler(home(), "/opt/100%/kestavo"));
  // The refused registration left the earlier entry as it was.
  EXPECT_EQ(slurp(dir / "data" / "applications" / "kestavo-url.desktop"), url_handler_entry("/opt/k b/kestavo").value());
}

// Any file at the entry path counts as enabled, whatever its Exec. `Hidden=true`, even with spaces
// around `=`, disables it, but only in the main group.
TEST_F(TemporaryHome, StartingAtLogIn) {
  const fs::path entry = dir / "config" / "autostart" / "kestavo.desktop";
  EXPECT_FALSE(autostart_enabled(home()));
  ASSERT_TRUE(set_autostart(home(), true, std::string("/opt/k/kestavo")));
  EXPECT_EQ(slurp(entry), autostart_entry("/opt/k/kestavo").value());
  EXPECT_TRUE(autostart_enabled(home()));

  // Another program's entry under our name still counts; a hidden one is a deleted one.
  spit(entry, "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n");
  EXPECT_TRUE(autostart_enabled(home()));
  spit(entry, "[Desktop Entry]\nType=Application\nHidden = true\n");
  EXPECT_FALSE(autostart_enabled(home()));
  spit(entry, "[Desktop Entry]\nHidden=false\n[Desktop Action x]\nHidden=true\n");
  EXPECT_TRUE(autostart_enabled(home()));

  EXPECT_TRUE(set_autostart(home(), false, std::string("/opt/k/kestavo")));
  EXPECT_FALSE(fs::exists(entry));
  // Disabling removes the entry and succeeds even when the program's path is an error.
  EXPECT_TRUE(set_autostart(home(), false, std::unexpected(std::string("gone"))));

  // Failures when enabling carry the prefix "autostart_failed:" followed by the cause.
  EXPECT_EQ(set_autostart(home(), true, std::unexpected(std::string("No such file or directory (os error 2)"))).error(),
            "autostart_failed:No such file or directory (os error 2)");
  EXPECT_EQ(set_autostart(home(), true, std::string("/opt/50%/kestavo")).error(),
            "autostart_failed:the program's path holds a \"%\", which desktops cannot start");
  EXPECT_FALSE(fs::exists(entry));
  fs::remove_all(dir / "config");
  spit(dir / "config", "a file where the folder should be");
  // A file where the config folder should be makes the write fail with "registry_failed:".
  const auto blocked = set_autostart(home(), true, std::string("/opt/k/kestavo"));
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("registry_failed:")) << blocked.error();
}

TEST_F(TemporaryHome, TheEntriesTakeThePathNotedAtStartWhileAProgramFileIsThere) {
  const fs::path program = dir / "bin" / "kestavo";
  fs::create_directories(program.parent_path());
  spit(program, "the program that started");
  // Notes the program file as it is at start.
  const auto noted = identify_file(program);
  ASSERT_TRUE(noted);
  fs::remove(program);
  spit(program, "a newer program put in its place");
  // The noted path is still returned after the file is replaced, as long as a regular file is
  // there.
  EXPECT_EQ(running_executable(*noted), program.string());

  fs::remove(program);
  // Once the file is gone, enabling autostart fails with the `running_executable` error and
  // creates no autostart folder.
  EXPECT_EQ(set_autostart(home(), true, running_executable(*noted)).error(),
            "autostart_failed:the program file " + program.string() + " is gone: No such file or directory (os error 2)");
  fs::create_directory(program);
  EXPECT_EQ(running_executable(*noted).error(), "the program file " + program.string() + " is not a regular file");
  EXPECT_EQ(running_executable(std::nullopt).error(), "the program's path was not found at start");
  EXPECT_FALSE(fs::exists(dir / "config" / "autostart"));
}

}  // namespace
}  // namespace kv::platform
