/*
 * Unit tests of the base layer: the tracking log's line form, escaping, size limit and whole lines
 * under concurrent writers; the crash report and fatal()'s immediate exit; the data folder chosen
 * from XDG_DATA_HOME and HOME; named threads and their stacks; the test clock; atomic file
 * rewrites; and UTF-8 checks and control escaping. A TestClock drives both wall and monotonic time
 * while it lives, and the real clock is back once it goes.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "base/clock.hpp"
#include "base/data_dir.hpp"
#include "base/fatal.hpp"
#include "base/fs.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "base/tracking_log.hpp"
#include "support/env_var.hpp"
#include "support/temp_dir.hpp"

namespace kv {
namespace {

using kvtest::slurp;
using kvtest::spit;
using kvtest::TempDir;

using kvtest::EnvVar;

TEST(TrackingLog, LineFormAndEscaping) {
  TempDir dir;
  // Wall time is 1'700'000'123'999 ms, and the log writes whole seconds, cut down, so each line
  // starts with 1700000123.
  TestClock clock(1'700'000'123'999);
  append_tracking_log(dir.path(), "sync: started");
  append_tracking_log(dir.path(), "capture: url=a\nb\r\n1700000000 forged\x01 \xFF \xC2\x9B" "31m\xE2\x80\xA8");
  EXPECT_EQ(slurp(dir / "tracking.log"),
            "1700000123 sync: started\n"
            "1700000123 capture: url=a\\nb\\r\\n1700000000 forged\\x01 \xEF\xBF\xBD \\x9b" "31m\\u2028\n");
  // 999 ms cuts down to second 0.
  clock.set_wall(999);
  append_tracking_log(dir.path(), "early");
  EXPECT_TRUE(slurp(dir / "tracking.log").ends_with("\n0 early\n"));
}

TEST(TrackingLog, DeletedOnlyWhenLargerThanTheLimit) {
  TempDir dir;
  TestClock clock(5'000);
  const auto log = dir / "tracking.log";
  // A log of exactly the limit is still appended to: the 7 extra bytes are "5 kept\n" at wall time
  // 5 s.
  spit(log, std::string(tracking_log_limit, 'x'));
  append_tracking_log(dir.path(), "kept");
  EXPECT_EQ(std::filesystem::file_size(log), tracking_log_limit + 7) << "a file of exactly the limit stays";
  // The file is now over the limit, so this append deletes it first, and the new file holds only
  // this line.
  append_tracking_log(dir.path(), "fresh");
  EXPECT_EQ(slurp(log), "5 fresh\n");
}

TEST(TrackingLog, WriteErrorsAreIgnoredAndLinesStayWhole) {
  // The append fails on a folder that does not exist and must stay silent.
  append_tracking_log("/nonexistent/folder", "lost");  // must not throw or crash
  TempDir dir;
  std::vector<std::thread> threads;
  // Four writers each write 200 lines of 100 copies of one letter, so any interleaving inside a
  // line would mix letters in a body.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) append_tracking_log(dir.path(), std::string(100, static_cast<char>('a' + t)));
    });
  for (auto& t : threads) t.join();
  const auto text = slurp(dir / "tracking.log");
  std::size_t lines = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto end = text.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    const auto line = text.substr(pos, end - pos);
    // The body starts after the first space, which ends the timestamp.
    const auto body = line.substr(line.find(' ') + 1);
    EXPECT_EQ(body, std::string(100, body[0]));
    pos = end + 1;
    ++lines;
  }
  // 4 × 200 = 800, so a lost or merged line changes the count.
  EXPECT_EQ(lines, 800u);
}

TEST(Fatal, CrashLogLineForm) {
  const auto here = std::source_location::current();
  const std::string loc = std::string(here.file_name()) + ":" + std::to_string(here.line()) + ":" +
                          std::to_string(here.column());
  // 1'234'567 ms gives second 1234. An empty message ends the line right after the location.
  EXPECT_EQ(crash_log_line(1'234'567, here, ""), "1234 kestavo panicked at " + loc + "\n");
  // A message adds a colon after the location and starts on a new line. 999 ms gives second 0.
  EXPECT_EQ(crash_log_line(999, here, "two\nlines"), "0 kestavo panicked at " + loc + ":\ntwo\nlines\n");
}

TEST(Fatal, EndsTheProcessAtOnceFromAnyThread) {
  // Forked, not re-executed: the child must write into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  // The crash log lands in XDG_DATA_HOME/app.kestavo/crash.log, so the parent can read what the
  // forked child wrote.
  EnvVar xdg("XDG_DATA_HOME", dir.path().c_str());
  const auto marker = dir / "unwound";
  // The child registers an atexit hook that writes the marker and keeps a second thread spinning.
  // fatal() is called on a third thread and must end the process with fatal_exit_code before join
  // returns, so neither std::exit(0) nor the hook ever runs.
  EXPECT_EXIT(
      {
        // Nothing may run after the report: no exit handlers, no other thread's work.
        static std::string marker_path = marker.string();
        std::atexit([] { kvtest::spit(marker_path, "atexit ran"); });
        std::atomic<bool> stop{false};
        std::thread busy([&] {
          while (!stop) std::this_thread::yield();
        });
        std::thread([] { fatal("store invariant broken\nsecond line"); }).join();
        stop = true;
        busy.join();
        std::exit(0);
      },
      ::testing::ExitedWithCode(fatal_exit_code), "");
  const auto log = slurp(dir / "app.kestavo" / "crash.log");
  const std::string needle = " kestavo panicked at ";
  ASSERT_NE(log.find(needle), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with(":\nstore invariant broken\nsecond line\n")) << log;
  // find and rfind give the same place only when the needle occurs once.
  EXPECT_EQ(log.find(needle), log.rfind(needle)) << "exactly one report";
  EXPECT_TRUE(log.find("base_test.cpp:") != std::string::npos) << log;
  // No marker means the atexit hook never ran.
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Fatal, WithoutAnyDataFolderNothingIsWrittenAndTheProcessStillEnds) {
  // With neither variable set there is no data folder, so no crash log can be written, but the
  // exit code stays the same.
  EnvVar xdg("XDG_DATA_HOME", nullptr);
  EnvVar home("HOME", nullptr);
  EXPECT_EXIT(fatal("no folder"), ::testing::ExitedWithCode(fatal_exit_code), "");
}

TEST(DataDir, FromTheEnvironment) {
  {
    EnvVar xdg("XDG_DATA_HOME", "/x/data");
    EnvVar home("HOME", "/home/u");
    // An absolute XDG_DATA_HOME wins over HOME.
    EXPECT_EQ(resolve_data_dir().value(), "/x/data/app.kestavo");
  }
  {
    // A relative XDG_DATA_HOME is ignored, and the folder falls back to HOME/.local/share.
    EnvVar xdg("XDG_DATA_HOME", "relative/ignored");
    EnvVar home("HOME", "/home/u");
    EXPECT_EQ(resolve_data_dir().value(), "/home/u/.local/share/app.kestavo");
  }
  {
    EnvVar xdg("XDG_DATA_HOME", nullptr);
    EnvVar home("HOME", nullptr);
    EXPECT_FALSE(resolve_data_dir());
  }
}

TEST(Threads, NamedThreadsRunAndNamesAreCut) {
  std::string seen;
  // Linux thread names hold 15 characters plus the NUL, so the 16-character "gallery-tracking" is
  // cut to "gallery-trackin".
  auto t = spawn_thread("gallery-tracking", [&] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
  });
  ASSERT_TRUE(t);
  t->join();
  EXPECT_EQ(seen, "gallery-trackin");
  EXPECT_EQ(os_thread_name("bridge"), "bridge");

  auto big = spawn_thread("x", [] {}, 8 * 1024 * 1024);
  ASSERT_TRUE(big);
  big->join();
  // A stack the system cannot give is a start failure reported to the caller.
  auto bad = spawn_thread("x", [] {}, static_cast<std::size_t>(1) << 62);
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().empty());
}

TEST(Clock, TestClockDrivesBothClocks) {
  const u64 real = now_ms();
  EXPECT_GT(real, 1'600'000'000'000u);
  {
    TestClock clock(1'000);
    const auto start = mono_now();
    EXPECT_EQ(now_ms(), 1'000u);
    mono_sleep(std::chrono::seconds(90));  // returns at once
    // The sleep moves the monotonic clock by exactly 90 s, and wall time moves with it: 1'000 +
    // 90'000 = 91'000 ms.
    EXPECT_EQ(mono_now() - start, std::chrono::seconds(90));
    EXPECT_EQ(now_ms(), 91'000u);
    clock.advance(std::chrono::milliseconds(5));
    EXPECT_EQ(now_ms(), 91'005u);
  }
  // The TestClock is gone, so the real clock is back.
  EXPECT_GE(now_ms(), real);
}

TEST(Files, AtomicRewrite) {
  TempDir dir;
  const auto path = dir / "ui.json";
  ASSERT_TRUE(write_file_atomic(path, "one", 0600));
  ASSERT_TRUE(write_file_atomic(path, "two", 0600));
  EXPECT_EQ(slurp(path), "two");
  // Only ui.json is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file stays";
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The final file carries the 0600 mode that was asked for.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto bad = write_file_atomic(dir / "missing" / "x.json", "x");
  ASSERT_FALSE(bad);
  // A missing parent folder fails with ENOENT, which the message carries as "(os error 2)".
  EXPECT_NE(bad.error().find("(os error 2)"), std::string::npos) << bad.error();
  EXPECT_EQ(read_file(path).value(), "two");
  // Reading a file that does not exist gives no value.
  EXPECT_FALSE(read_file(dir / "none"));
}

TEST(Files, AtomicRewriteNeverWritesThroughALinkAndIsNotBlockedByALeftover) {
  namespace fs = std::filesystem;
  TempDir dir;
  const auto target = dir / "target";
  spit(target, "someone else's");
  ::chmod(target.c_str(), 0644);
  // Each case plants something at fcsetup.ini.tmp, beside the target, before the rewrite.
  struct Case {
    const char* what;
    std::function<void(const fs::path& tmp)> plant;
  } cases[] = {
      {"a link to another file", [&](const fs::path& tmp) { fs::create_symlink(target, tmp); }},
      {"a link to nowhere", [&](const fs::path& tmp) { fs::create_symlink(dir / "created-through-a-link", tmp); }},
      {"a leftover of a crash", [&](const fs::path& tmp) { spit(tmp, "half a"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / "fcsetup.ini";
    c.plant(dir / "fcsetup.ini.tmp");
    ASSERT_TRUE(write_file_atomic(path, "WINDOWED_BORDERLESS = 1\n", 0600));
    EXPECT_EQ(slurp(path), "WINDOWED_BORDERLESS = 1\n");
    // The result is a regular file, not a link left in place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    // The linked file keeps its content and its 0644 mode, and nothing is created where the
    // dangling link points.
    EXPECT_EQ(slurp(target), "someone else's");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));
    EXPECT_FALSE(fs::exists(dir / "created-through-a-link"));
    // create_symlink fails on a name that already exists, so the planted entry goes before the
    // next case.
    fs::remove(dir / "fcsetup.ini.tmp");
  }
}

TEST(Text, Utf8Sequences) {
  // Valid sequences of one to four bytes pass through unchanged.
  EXPECT_EQ(utf8_sanitized("ok é \xE2\x82\xAC \xF0\x9F\x98\x80"), "ok é \xE2\x82\xAC \xF0\x9F\x98\x80");
  // Overlong, surrogate, beyond U+10FFFF, stray continuation.
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"})
    EXPECT_EQ(utf8_sequence_length(bad), 0u) << bad;
}

TEST(Text, EscapeControlTakesEveryControlAndLineSeparator) {
  // U+00A0, just past the C1 range, and U+2027, just before the line separator, pass through
  // unchanged.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\nb\r\tc\x01\x1b[2J\x7f", "a\\nb\\r\\tc\\x01\\x1b[2J\\x7f"},
      // C1 controls: U+0080, CSI (U+009B) and U+009F; U+00A0 is the first character past them.
      {"\xC2\x80 \xC2\x9B" "2J \xC2\x9F \xC2\xA0", "\\x80 \\x9b" "2J \\x9f \xC2\xA0"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9" "end \xE2\x80\xA7", "line\\u2028para\\u2029end \xE2\x80\xA7"},
      // Invalid bytes, a lone C1 byte among them, stay U+FFFD.
      {"\x9B\xC2", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"ok é \xF0\x9F\x98\x80", "ok é \xF0\x9F\x98\x80"},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(escape_control(in), expected) << in;
}

}  // namespace
}  // namespace kv
