/*
 * Tests put_in_place, which replaces the running program file with an update. It refuses if the
 * file at the path is no longer the one that started or has gone. Otherwise it writes the package
 * to a temporary file beside it and trial-runs it, expecting --version to print exactly the
 * version and a newline. It then asks seams.game_running once and renames the new file over the
 * old one with the old permission bits. Each test starts from a fixture that holds a small shell
 * script as the running program in a folder of its own, and each refusal must leave that folder as
 * it was. trial_run must end a program that does not answer in time.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "base/clock.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "updates/installer.hpp"

namespace kv::updates {
namespace {

using kvtest::slurp;
using kvtest::spit;

// The #! line lets the system run the text directly as a program.
std::string script(const std::string& body) { return "#!/bin/sh\n" + body + "\n"; }

// The running program of these tests: a script in a folder of its own.
class Installer : public ::testing::Test {
 protected:
  // Writes the old program, gives it mode 0751 and records its identity as the running file; the *
  // assumes identify_file succeeds here.
  Installer() {
    spit(program(), old_program);
    ::chmod(program().c_str(), 0751);
    running = *identify_file(program());
  }
  std::filesystem::path program() const { return dir / "kestavo"; }
  // The folder holds nothing but the program itself.
  bool folder_untouched() const {
    std::size_t files = 0;
    // Any file other than the program adds 100, so files == 1 holds only when the program is
    // alone; a leftover temporary file would make it 101.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.path() != program() ? 100 : 1;
    return files == 1 && slurp(program()) == old_program;
  }

  kvtest::TempDir dir;
  const std::string old_program = script("echo 0.1.51");
  ProgramFile running;
  InstallSeams seams;
};

TEST_F(Installer, PutsTheNewProgramInPlaceWithTheOldPermissions) {
  const std::string next = script("echo 0.1.52");
  ASSERT_TRUE(put_in_place(running, next, "0.1.52", seams));
  EXPECT_EQ(slurp(program()), next);
  struct stat st {};
  ASSERT_EQ(::stat(program().c_str(), &st), 0);
  // Masking with 07777 keeps the permission bits along with setuid, setgid and sticky, and drops
  // the file-type bits.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  // A different inode shows that the new content arrived by rename, not by writing into the old
  // file.
  EXPECT_NE(static_cast<u64>(st.st_ino), running.inode) << "a new file, renamed over the old";
  // The temporary file must be gone once the rename is done.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(Installer, EveryRefusalChangesNothing) {
  struct Case {
    std::string name;
    std::string package;
    // Messages that end in OS-dependent text give only their start, marked by '*'.
    std::string error;  // its start when it ends with '*'
    std::function<void()> before = [] {};
  };
  // The printed answer is shown escaped, with quotes, backslashes and control characters escaped,
  // and at most 200 characters then "…"; the 300 zeros are cut to 200.
  const std::vector<Case> cases = {
      {"another version", script("echo 0.1.53"),
       R"(update_failed:the new program answers --version with "0.1.53\n", not "0.1.52\n")"},
      // What it printed is shown whole and escaped, so the text never seems to contradict itself.
      {"extra output", script("echo 0.1.52; echo more"),
       R"(update_failed:the new program answers --version with "0.1.52\nmore\n", not "0.1.52\n")"},
      {"no line end", script("printf 0.1.52"),
       R"(update_failed:the new program answers --version with "0.1.52", not "0.1.52\n")"},
      {"quotes and controls", script(R"(printf '"0.1.52"\\\033[2J\302\233\n')"),
       R"(update_failed:the new program answers --version with "\"0.1.52\"\\\x1b[2J\x9b\n", not "0.1.52\n")"},
      {"a long answer", script("printf '%0300d'"),
       R"(update_failed:the new program answers --version with ")" + std::string(200, '0') + R"("…, not "0.1.52\n")"},
      {"not a program", std::string("\x01\x02 data, not code", 18), "update_failed:the new program cannot run here: *"},
      {"a program that fails", script("echo 'missing libfoo.so' >&2; exit 127"),
       "update_failed:the new program cannot run here: it ended with status 127: missing libfoo.so"},
      {"a program that crashes", script("kill -SEGV $$"),
       "update_failed:the new program cannot run here: it was ended by signal 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto placed = put_in_place(running, c.package, "0.1.52", seams);
    ASSERT_FALSE(placed);
    // Compares only the part before the '*'; other messages must match whole.
    if (c.error.ends_with('*')) EXPECT_TRUE(placed.error().starts_with(c.error.substr(0, c.error.size() - 1))) << placed.error();
    else EXPECT_EQ(placed.error(), c.error);
    EXPECT_TRUE(folder_untouched());
  }
}

TEST_F(Installer, TheRunningFileMustStillBeThere) {
  const std::string next = script("echo 0.1.52");
  // Replaced since start: another file at the same path.
  std::filesystem::rename(program(), dir / "moved");
  // Same path and same content, but a new file, so only the recorded identity can tell that it was
  // replaced.
  spit(program(), old_program);
  auto placed = put_in_place(running, next, "0.1.52", seams);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(),
            "update_failed:the program file " + program().string() + " has been replaced since this program started");
  // Gone.
  std::filesystem::remove(program());
  // The gone message includes the OS error text and code.
  placed = put_in_place(running, next, "0.1.52", seams);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), "update_failed:the program file " + program().string() +
                                " is gone: No such file or directory (os error 2)");
  // A refused update must not create the program again.
  EXPECT_FALSE(std::filesystem::exists(program()));
}

TEST_F(Installer, AFailedWriteLeavesNoFileBehind) {
  // Makes every write fail with ENOSPC. The error must name the temporary ".kestavo.update-" path
  // in the same folder, and that file must not be left behind.
  seams.write_package = [](int, std::string_view) {
    errno = ENOSPC;
    return false;
  };
  auto placed = put_in_place(running, script("echo 0.1.52"), "0.1.52", seams);
  ASSERT_FALSE(placed);
  EXPECT_TRUE(placed.error().starts_with("update_failed:cannot write the new program to " + (dir / ".kestavo.update-").string()))
      << placed.error();
  EXPECT_TRUE(placed.error().ends_with(": No space left on device (os error 28)")) << placed.error();
  EXPECT_TRUE(folder_untouched());
}

TEST_F(Installer, AGameStartedDuringTheTrialRunStopsTheSwap) {
  int asked = 0;
  // Answers true on the first ask. asked == 1 shows that it is asked once, after the trial run,
  // and that the swap stops there with the bare code "update_game_running".
  seams.game_running = [&] { return ++asked > 0; };
  auto placed = put_in_place(running, script("echo 0.1.52"), "0.1.52", seams);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), "update_game_running");
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(folder_untouched());
}

TEST(TrialRun, AProgramThatNeverAnswersIsKilledAtTheLimit) {
  kvtest::TempDir dir;
  TestClock clock;
  // $0 is the script's own path, so the marker is hang.started; exec makes sleep the process that
  // has to be ended.
  spit(dir / "hang", script("touch \"$0.started\"; exec sleep 60"));
  ::chmod((dir / "hang").c_str(), 0700);
  // Runs in its own thread so this thread can move the clock while trial_run waits.
  auto ran = std::async(std::launch::async, [&] { return trial_run(dir / "hang", "0.1.52", std::chrono::seconds(10)); });
  // Waits for the marker so the clock moves only after the child has started.
  ASSERT_TRUE(kvtest::wait_for([&] { return std::filesystem::exists(dir / "hang.started"); }));
  // One second past the 10 s limit, so the test expects trial_run to end without waiting out the
  // real 60 s sleep.
  clock.advance(std::chrono::seconds(11));
  const auto result = ran.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the new program did not answer --version within 10 s");
}

}  // namespace
}  // namespace kv::updates
