// fcsetup.ini: reading the display mode and the switch to borderless, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "game/display_settings.hpp"
#include "support/env_var.hpp"
#include "support/fake_proc.hpp"

namespace kv::game {
namespace {

namespace fs = std::filesystem;
using kvtest::slurp;
using kvtest::spit;

// The cases show that read_display_mode needs the exact upper-case keys with the values 0 or 1.
// WINDOWED_BORDERLESS=1 alone gives borderless whatever FULLSCREEN says, while a 0 needs
// FULLSCREEN to decide. Spaces, tabs, CR and a leading byte-order mark are skipped. Only the first
// of repeated keys counts. Anything else, including an empty text, gives unknown.
TEST(DisplayMode, FromTheTwoKeys) {
  const std::pair<const char*, DisplayMode> cases[] = {
      {"WINDOWED_BORDERLESS=1\nFULLSCREEN=1\n", DisplayMode::borderless},
      {"WINDOWED_BORDERLESS = 0\nFULLSCREEN = 1\n", DisplayMode::fullscreen},
      {"FULLSCREEN=0\r\n  WINDOWED_BORDERLESS\t=\t0  \r\n", DisplayMode::windowed},
      {"WINDOWED_BORDERLESS=0\n", DisplayMode::unknown},
      {"WINDOWED_BORDERLESS=0\nFULLSCREEN=yes\n", DisplayMode::unknown},
      {"WINDOWED_BORDERLESS = 2\nFULLSCREEN=1\n", DisplayMode::unknown},
      {"windowed_borderless=1\n", DisplayMode::unknown},
      {"FULLSCREEN=1\n", DisplayMode::unknown},
      {"WINDOWED_BORDERLESS=1=2\n", DisplayMode::unknown},
      {"WINDOWED_BORDERLESS=0\nWINDOWED_BORDERLESS=1\nFULLSCREEN=0", DisplayMode::windowed},  // the first counts
      {"\xEF\xBB\xBFWINDOWED_BORDERLESS=1\n", DisplayMode::borderless},
      {"", DisplayMode::unknown},
  };
  // Streaming the text into the expectation prints the failing input beside the wrong mode.
  for (const auto& [text, mode] : cases) EXPECT_EQ(read_display_mode(text), mode) << text;
}

// Each test gets a fresh temporary folder with the game's settings path inside it. It also gets a
// FakeProc that stays empty unless a test adds a process.
class SettingsFile : public ::testing::Test {
 protected:
  // The settings folder is made up front, so the file operations under test meet an existing
  // folder. The entry counts below then see only the tests' own files.
  SettingsFile() { fs::create_directories(ini.parent_path()); }
  // The backup lies in the same folder as the settings file: the entry counts of two (file and
  // backup) rely on that.
  fs::path backup() const { return display_mode_backup_path(ini); }
  // The success value expected from both functions is the path as a string, true for "exists", and
  // the mode.
  SetupStatus status(DisplayMode mode) const { return {ini.string(), true, mode}; }

  kvtest::TempDir dir;
  kvtest::FakeProc proc;  // no game runs
  // This member is declared after dir, so dir is already built when this path is joined from it.
  fs::path ini = dir / "EA SPORTS FC 27" / "fcsetup.ini";
};

// The cases show how set_borderless rewrites the file. Each line whose key is exactly
// WINDOWED_BORDERLESS becomes "WINDOWED_BORDERLESS = 1", and every such line is rewritten. The
// line keeps its own ending (CRLF, LF or none) but loses its indentation and anything after the
// value. A leading byte-order mark and all other lines stay byte for byte.
TEST_F(SettingsFile, SwitchToBorderlessByteForByte) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"CRLF and fullscreen", "FULLSCREEN = 1\r\nWINDOWED_BORDERLESS=0\r\nRESOLUTION=1920x1080\r\n",
       "FULLSCREEN = 1\r\nWINDOWED_BORDERLESS = 1\r\nRESOLUTION=1920x1080\r\n"},
      {"no final line end", "FULLSCREEN=0\nWINDOWED_BORDERLESS=0", "FULLSCREEN=0\nWINDOWED_BORDERLESS = 1"},
      {"value 2", "WINDOWED_BORDERLESS = 2\n", "WINDOWED_BORDERLESS = 1\n"},
      {"two keys, indented, with more after the value", "  WINDOWED_BORDERLESS=0 ; old\nA=B\nWINDOWED_BORDERLESS =0\r\n",
       "WINDOWED_BORDERLESS = 1\nA=B\nWINDOWED_BORDERLESS = 1\r\n"},
      {"byte-order mark", "\xEF\xBB\xBFWINDOWED_BORDERLESS=0\r\nFULLSCREEN=1\r\n",
       "\xEF\xBB\xBFWINDOWED_BORDERLESS = 1\r\nFULLSCREEN=1\r\n"},
  };
  for (const auto& c : cases) {
    spit(ini, c.before);
    // A stale backup is written first, so the check below shows it is overwritten with the file's
    // current bytes.
    spit(backup(), "an older backup");
    ::chmod(ini.c_str(), 0640);
    // The answer reports borderless, the mode the rewritten file now reads as.
    EXPECT_EQ(set_borderless(ini, proc.path()), status(DisplayMode::borderless)) << c.what;
    EXPECT_EQ(slurp(ini), c.after) << c.what;
    EXPECT_EQ(slurp(backup()), c.before) << c.what;
    struct stat st{};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    // The rewritten file keeps the 0640 bits set just before. It does not take the process's
    // default mode.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << c.what;
    // Only the settings file and its backup remain, so any temporary file used for the rewrite is
    // gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(ini.parent_path()), {}), 2) << c.what << ": no temporary file stays";
  }
}

// In each of these cases set_borderless writes nothing and makes no backup. An error names a code,
// followed for read failures by the underlying message.
TEST_F(SettingsFile, NothingWrittenWhenNotDue) {
  struct Case {
    const char* what;
    // The nullopt case removes the file and leaves it absent.
    std::optional<std::string> before;  // none: no file
    std::expected<SetupStatus, std::string> answer;
  } cases[] = {
      {"already borderless", "FULLSCREEN=1\nWINDOWED_BORDERLESS=1\n", status(DisplayMode::borderless)},
      {"lower-case key", "windowed_borderless=0\nFULLSCREEN=1\n", std::unexpected("setup_unknown_format")},
      {"no borderless key", "FULLSCREEN=1\n", std::unexpected("setup_unknown_format")},
      {"not UTF-8", "WINDOWED_BORDERLESS=0\n\xFF\n", std::unexpected("setup_read_failed:stream did not contain valid UTF-8")},
      {"missing file", std::nullopt, std::unexpected("setup_read_failed:No such file or directory (os error 2)")},
  };
  for (const auto& c : cases) {
    // Each case starts from no file, so nothing carries over from the previous one.
    fs::remove(ini);
    if (c.before) spit(ini, *c.before);
    EXPECT_EQ(set_borderless(ini, proc.path()), c.answer) << c.what;
    if (c.before) {
      EXPECT_EQ(slurp(ini), *c.before) << c.what;
    }
    EXPECT_FALSE(fs::exists(backup())) << c.what;
    // The folder is empty exactly when the case wrote no file. An existing file is then the only
    // entry, with no backup or temporary file beside it.
    EXPECT_EQ(fs::directory_iterator(ini.parent_path()) == fs::directory_iterator(), !c.before) << c.what;
  }
}

// read_setup_status treats a missing file, or a missing folder, as a success with exists false and
// mode unknown. set_borderless treats it as a read failure. A nullopt path gives
// setup_no_localappdata to both.
TEST_F(SettingsFile, StatusOfMissingFilesAndFolders) {
  EXPECT_EQ(read_setup_status(ini), (SetupStatus{ini.string(), false, DisplayMode::unknown}));
  const fs::path no_folder = dir / "nothing" / "fcsetup.ini";
  EXPECT_EQ(read_setup_status(no_folder), (SetupStatus{no_folder.string(), false, DisplayMode::unknown}));
  EXPECT_EQ(set_borderless(no_folder, proc.path()).error(), "setup_read_failed:No such file or directory (os error 2)");
  EXPECT_EQ(read_setup_status(std::nullopt).error(), "setup_no_localappdata");
  EXPECT_EQ(set_borderless(std::nullopt, proc.path()).error(), "setup_no_localappdata");
  spit(ini, "WINDOWED_BORDERLESS=0\nFULLSCREEN=0\n");
  // The JSON keys are path, exists and mode, with the mode as a lower-case name. The path is put
  // through json::dump so the expected text escapes it the same way.
  EXPECT_EQ(json::to_string(*read_setup_status(ini)),
            R"({"path":)" + json::dump(json::Value(ini.string())) + R"(,"exists":true,"mode":"windowed"})");
}

// One process running the game's exe under wine is enough to refuse. The check comes before the
// path is looked at, since a nullopt path also gives game_running_setup rather than
// setup_no_localappdata.
TEST_F(SettingsFile, RefusedWhileTheGameRuns) {
  spit(ini, "WINDOWED_BORDERLESS=0\n");
  proc.add(4, {.args = {"C:\\Games\\FC27.exe"}, .exe = "/usr/bin/wine64-preloader"});
  EXPECT_EQ(set_borderless(ini, proc.path()).error(), "game_running_setup");
  EXPECT_EQ(set_borderless(std::nullopt, proc.path()).error(), "game_running_setup");
  EXPECT_EQ(slurp(ini), "WINDOWED_BORDERLESS=0\n");
}

// With LOCALAPPDATA set to the temporary folder, the path is that folder joined with the game's
// folder and fcsetup.ini. Without LOCALAPPDATA the answer is nullopt even though HOME is set.
TEST_F(SettingsFile, PathFromTheLocalDataFolder) {
  {
    // The block limits this EnvVar to the first check.
    kvtest::EnvVar local("LOCALAPPDATA", dir.path().c_str());
    EXPECT_EQ(display_mode_path(), ini);
  }
  kvtest::EnvVar home("HOME", (dir / "home").c_str());
  kvtest::EnvVar local("LOCALAPPDATA", nullptr);
  EXPECT_EQ(display_mode_path(), std::nullopt);
}

// Runs f on a thread of its own. Should it still wait after 10 s (on a FIFO's writer), a writer
// comes and goes so that it ends, and the test fails.
template <class F>
auto answered_without_waiting(const fs::path& fifo, F f) {
  // The call runs on its own thread, so an open that blocks on the FIFO cannot hang the test
  // thread past the timeout.
  auto answer = std::async(std::launch::async, f);
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "waited on the FIFO";
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  return answer.get();
}

// A FIFO or a folder at the path is refused as "not a regular file", and the FIFO case returns
// without waiting for a writer. Files up to 1 << 20 = 1048576 bytes are read, and one byte more is
// refused without touching the file.
TEST_F(SettingsFile, OnlyARegularFileOfAtMostAMebibyteIsRead) {
  ASSERT_EQ(::mkfifo(ini.c_str(), 0644), 0);
  const auto not_regular = std::unexpected(std::string("setup_read_failed:not a regular file"));
  EXPECT_EQ(answered_without_waiting(ini, [&] { return read_setup_status(ini); }), not_regular);
  EXPECT_EQ(answered_without_waiting(ini, [&] { return set_borderless(ini, proc.path()); }), not_regular);
  fs::remove(ini);
  fs::create_directory(ini);
  EXPECT_EQ(read_setup_status(ini), not_regular);
  fs::remove(ini);

  std::string text = "WINDOWED_BORDERLESS=0\nFULLSCREEN=1\n";
  // Newlines pad the text to exactly 1048576 bytes. Blank lines do not change the mode read from
  // the two keys.
  text.resize(1 << 20, '\n');
  spit(ini, text);
  EXPECT_EQ(read_setup_status(ini), status(DisplayMode::fullscreen)) << "a file of exactly 1 MiB is read";
  // One more newline makes 1048577 bytes, one past the limit.
  spit(ini, text + "\n");
  const auto too_large = std::unexpected(std::string("setup_read_failed:larger than 1048576 bytes"));
  EXPECT_EQ(read_setup_status(ini), too_large);
  EXPECT_EQ(set_borderless(ini, proc.path()), too_large);
  EXPECT_EQ(slurp(ini), text + "\n");
}

// The game reads its settings through a link: the file behind it changes and the link stays.
TEST_F(SettingsFile, ALinkedSettingsFileIsRewrittenWhereItLeads) {
  const fs::path shared = dir / "shared" / "fcsetup.ini";
  fs::create_directories(shared.parent_path());
  spit(shared, "WINDOWED_BORDERLESS=0\nFULLSCREEN=1\n");
  ::chmod(shared.c_str(), 0640);
  // The link is relative, "../shared/fcsetup.ini", resolved from the game folder.
  fs::create_symlink(fs::relative(shared, ini.parent_path()), ini);
  EXPECT_EQ(set_borderless(ini, proc.path()), status(DisplayMode::borderless));
  EXPECT_TRUE(fs::is_symlink(ini));
  EXPECT_EQ(slurp(shared), "WINDOWED_BORDERLESS = 1\nFULLSCREEN=1\n");
  EXPECT_EQ(fs::status(shared).permissions(), fs::perms(0640));
  EXPECT_EQ(slurp(backup()), "WINDOWED_BORDERLESS=0\nFULLSCREEN=1\n");
  // The backup holds the linked file's bytes as a regular file, not as another link.
  EXPECT_FALSE(fs::is_symlink(backup()));
  EXPECT_EQ(std::distance(fs::directory_iterator(shared.parent_path()), {}), 1) << "no temporary file stays";
}

// A settings file the user made read-only is not replaced, though its folder would allow it.
TEST_F(SettingsFile, AReadOnlyFileFailsAfterTheBackup) {
  const std::string before = "WINDOWED_BORDERLESS=0\n";
  spit(ini, before);
  ::chmod(ini.c_str(), 0444);
  ::chmod(ini.parent_path().c_str(), 0777);
  ::chmod(dir.path().c_str(), 0755);
  // The child writes its answer into this pipe, because expectations checked inside a forked child
  // would not reach the parent's results.
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  // The work runs in a fork so that giving up root touches only the child, not the test process.
  const pid_t child = ::fork();
  if (child == 0) {
    // As root the permission bits would not stop anything: run as an ordinary user.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const auto answer = set_borderless(ini, proc.path());
    // The parent compares the text against an error message; "ok" stands for any success.
    const std::string text = answer ? "ok" : answer.error();
    (void)!::write(pipefd[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipefd[1]);
  std::string answer;
  char buf[256];
  // The parent closed its write end first, so read returns 0 once the child exits and its end
  // closes.
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int wstatus = 0;
  ::waitpid(child, &wstatus, 0);
  // Exit status 3 means the child could not give up root, which would make the result below
  // meaningless.
  ASSERT_EQ(WEXITSTATUS(wstatus), 0);
  // The folder is open to all (0777), so only the file's own 0444 bits cause this refusal. The
  // backup below shows it was taken before the write failed.
  EXPECT_EQ(answer, "setup_write_failed:Permission denied (os error 13)");
  EXPECT_EQ(slurp(ini), before);
  EXPECT_EQ(slurp(backup()), before);
}

}  // namespace
}  // namespace kv::game
