// The real program updating itself. Each test starts a copy of this build's program (the running
// version) from a folder of its own, with its own HOME and XDG folders, and points its updater at
// a release host on loopback: a throwaway certificate authority, a throwaway signing key, and the
// next version's program as the package.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>

#include "json/json.hpp"
#include "support/desktop_session.hpp"
#include "support/env_var.hpp"
#include "support/fake_proc.hpp"
#include "support/own_home.hpp"
#include "support/process.hpp"
#include "support/release_host.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"
#include "updates/manifest.hpp"

namespace {

using kvtest::exited;
using kvtest::slurp;
using kvtest::spawn;
using kvtest::wait_for;

const std::string running_version = KVX_RUNNING_VERSION;
const std::string next_version = KVX_NEXT_VERSION;

// The children of a process, by their /proc/PID/stat.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    pid_t pid = 0;
    const std::string name = e.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
    const std::string stat = slurp(e.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    if (std::atoi(stat.c_str() + close + 4) == parent) out.push_back(pid);
  }
  return out;
}

// How many windows on the display are titled "Kestavo".
long titled_windows() {
  return std::ranges::count(kvtest::run_program("/usr/bin/xdotool", {"search", "--name", "^Kestavo$"}).out, '\n');
}

class Updates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_dir_ = new kvtest::TempDir();
    host_ = new kvtest::ReleaseHost(host_dir_->path());
    release_key_ = kvtest::make_signing_key(host_dir_->path(), "release");
    other_key_ = kvtest::make_signing_key(host_dir_->path(), "other");
    next_program_ = new std::string(slurp(KVX_KESTAVO_NEXT_PATH));
  }
  static void TearDownTestSuite() {
    delete host_;
    delete next_program_;
    delete host_dir_;
  }

  Updates() {
    kvtest::use_own_home(dir.path());
    std::filesystem::create_directories(dir / "bin");
    ::setenv("KVX_TEST_UPDATE_URL", host_->manifest_url().c_str(), 1);
    ::setenv("KVX_TEST_UPDATE_CA", host_->ca().cert.c_str(), 1);
    ::setenv("KVX_TEST_UPDATE_PUBKEY", release_key_.setting.c_str(), 1);
    // The program sees a process list of the test's making: no stand-in game of another test.
    ::setenv("KVX_TEST_PROC_ROOT", processes.path().c_str(), 1);
    std::filesystem::copy_file(KVX_KESTAVO_PATH, program());
    ::chmod(program().c_str(), 0755);
    running_program_ = slurp(program());
    host_->reset_counts();
    host_->set_package_rate(0);
  }
  ~Updates() override {
    if (pid_ > 0 && !exited(pid_)) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::filesystem::path program() const { return dir / "bin" / "kestavo"; }

  // Offers package as version, signed with key for signed_version.
  void publish(const std::string& version, const std::string& package, const kvtest::SigningKey& key,
               const std::string& signed_version) {
    const std::string platform = kv::updates::current_platform();
    host_->publish(version, platform, package, key, "kestavo " + signed_version + " " + platform);
  }
  void publish_next() { publish(next_version, *next_program_, release_key_, next_version); }

  void start() {
    pid_ = spawn({program().string()}, dir / "kestavo.log");
    ASSERT_GT(pid_, 0);
    wait_answering();
  }
  void wait_answering() {
    ASSERT_TRUE(wait_for([&] { return kvtest::kvx_call("__test_windows").has_value(); }, std::chrono::seconds(60)))
        << slurp(dir / "kestavo.log");
  }

  kvtest::TempDir dir;
  kvtest::FakeProc processes;
  pid_t pid_ = -1;
  std::string running_program_;

  static inline kvtest::TempDir* host_dir_ = nullptr;
  static inline kvtest::ReleaseHost* host_ = nullptr;
  static inline kvtest::SigningKey release_key_, other_key_;
  static inline const std::string* next_program_ = nullptr;
};

TEST_F(Updates, TheNextProgramAnswersItsVersionTouchingNothing) {
  // No display is given, and the data and instance folders stay empty.
  const auto r = kvtest::run_program("/usr/bin/env", {"-i", "HOME=" + dir.path().string(),
                                                      "XDG_DATA_HOME=" + (dir / "data").string(),
                                                      "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                                                      KVX_KESTAVO_NEXT_PATH, "--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, next_version + "\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "data"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "run"));
}

TEST_F(Updates, ChecksOfferOnlyANewerReleaseAndNothingIsInstalledWhileTheGameRuns) {
  publish_next();
  start();
  // The launcher window asks once by itself as soon as its page is up: the counts below are the
  // test's own.
  ASSERT_TRUE(wait_for([&] { return host_->manifest_requests() >= 1; }, std::chrono::seconds(60)));
  const int window_checks = host_->manifest_requests();
  const std::string offer = R"({"current":")" + running_version + R"(","version":")" + next_version + R"("})";
  EXPECT_EQ(kvtest::kvx_call("check_update"), offer);
  EXPECT_EQ(host_->manifest_requests(), window_checks + 1);

  processes.add(4242, {.args = {"C:\\Games\\EA SPORTS FC 27\\FC27.exe"}, .comm = "FC27.exe"});
  EXPECT_EQ(kvtest::kvx_call("install_update"), std::unexpected(std::string("update_game_running")));
  EXPECT_EQ(host_->manifest_requests(), window_checks + 1) << "no request while the game runs";
  EXPECT_EQ(kvtest::kvx_call("check_update"), offer) << "checks go on as usual";
  processes.remove(4242);

  publish(running_version, *next_program_, release_key_, running_version);
  EXPECT_EQ(kvtest::kvx_call("check_update"), "null");
  EXPECT_EQ(kvtest::kvx_call("install_update"), "null");
  EXPECT_EQ(host_->package_requests(), 0);
  EXPECT_TRUE(slurp(program()) == running_program_);
}

TEST_F(Updates, RefusedPackagesLeaveTheProgramAsItWas) {
  start();
  // The signature fails before anything looks at what the package holds: a small one does.
  const std::string package = std::string("\x7f" "ELF", 4) + std::string(1 << 20, 'k');
  std::string tampered = package;
  tampered[tampered.size() / 2] ^= 1;
  struct Case {
    std::string name;
    std::function<void()> publish;
    std::string error;  // its start
  };
  const std::vector<Case> cases = {
      {"another key", [&] { publish(next_version, package, other_key_, next_version); },
       "update_failed:the signature was made with another key"},
      {"a tampered package",
       [&] {
         publish(next_version, package, release_key_, next_version);
         host_->set_package(tampered);
       },
       "update_failed:the signature does not match the package"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.publish();
    const auto reply = kvtest::kvx_call("install_update");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with(c.error)) << reply.error();
    EXPECT_TRUE(slurp(program()) == running_program_);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "bin"), {}), 1);
  }
  EXPECT_FALSE(exited(pid_));
}

// A server that sends just above the speed floor (1,100 bytes a second) is cut at the deadline,
// here shortened to 3 s; the program runs on unchanged and may try again.
TEST_F(Updates, ASlowDownloadEndsAtItsDeadline) {
  kvtest::EnvVar deadline("KVX_TEST_UPDATE_DEADLINE_MS", "3000");
  publish_next();
  host_->set_package_rate(1100);
  start();
  EXPECT_EQ(kvtest::kvx_call("install_update"),
            std::unexpected(std::string("update_failed:the package took longer than 3 s to arrive")));
  EXPECT_EQ(host_->package_requests(), 1);
  EXPECT_TRUE(slurp(program()) == running_program_);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "bin"), {}), 1);
  EXPECT_FALSE(exited(pid_));
}

// The autostart entry names the path the program was started from, as long as a program file is
// there: not /proc/self/exe as read later, which ends in " (deleted)" once the file was replaced.
TEST_F(Updates, AutostartNamesTheProgramsPathAfterItsFileWasReplaced) {
  kvtest::EnvVar config("XDG_CONFIG_HOME", (dir / "config").c_str());
  start();
  std::filesystem::remove(program());
  std::filesystem::copy_file(KVX_KESTAVO_PATH, program());
  EXPECT_EQ(kvtest::kvx_call("set_autostart", R"({"on":true})"), "true");
  const std::string entry = slurp(dir / "config" / "autostart" / "kestavo.desktop");
  EXPECT_NE(entry.find("\nExec=" + program().string() + " --autostart\n"), std::string::npos) << entry;

  // No program file there: no entry that could never start.
  EXPECT_EQ(kvtest::kvx_call("set_autostart", R"({"on":false})"), "false");
  std::filesystem::remove(program());
  EXPECT_EQ(kvtest::kvx_call("set_autostart", R"({"on":true})"),
            std::unexpected("autostart_failed:the program file " + program().string() +
                            " is gone: No such file or directory (os error 2)"));
  EXPECT_FALSE(std::filesystem::exists(dir / "config" / "autostart" / "kestavo.desktop"));
}

TEST_F(Updates, ASignedReleaseReplacesTheProgramInTheSameProcess) {
  publish_next();
  start();
  // The web views' processes of the image that installs.
  std::vector<pid_t> old_children;
  ASSERT_TRUE(wait_for([&] { return !(old_children = children_of(pid_)).empty(); }));

  const auto windows_before = titled_windows();
  ASSERT_GT(windows_before, 0);

  // The overlay shown in panel mode and moved: remembered in memory only, until an orderly exit.
  const auto overlay = kv::json::parse(*kvtest::kvx_call("__test_windows"));
  ASSERT_TRUE(overlay.has_value());
  const std::string overlay_id = std::to_string((*overlay)["overlay"].get<std::uint64_t>());
  kvtest::run_program("/usr/bin/xdotool", {"key", "ctrl+shift+f"});
  ASSERT_TRUE(wait_for([&] {
    const auto g = kvtest::geometry(std::stoull(overlay_id));
    return g && g->mapped;
  }));
  kvtest::run_program("/usr/bin/xdotool", {"windowmove", overlay_id, "100", "100"});
  kvtest::run_program("/usr/bin/xdotool", {"windowsize", overlay_id, "800", "500"});
  ASSERT_TRUE(wait_for([&] {
    const auto g = kvtest::geometry(std::stoull(overlay_id));
    return g && std::tuple(g->x, g->y, g->width, g->height) == std::tuple(100, 100, 800, 500);
  }));
  const auto ui_json = dir / "data" / "app.kestavo" / "ui.json";
  ASSERT_FALSE(std::filesystem::exists(ui_json));

  const auto reply = kvtest::kvx_call("install_update");
  ASSERT_FALSE(reply) << "an installation that succeeds is never answered: " << *reply;
  EXPECT_TRUE(reply.error().starts_with("no answer")) << reply.error();

  wait_answering();
  EXPECT_FALSE(exited(pid_)) << "the same process runs on";
  EXPECT_TRUE(slurp("/proc/" + std::to_string(pid_) + "/exe") == *next_program_);
  EXPECT_TRUE(slurp(program()) == *next_program_);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "bin"), {}), 1);
  EXPECT_EQ(kvtest::kvx_call("check_update"), "null");
  // The old image's windows went with its display connection.
  EXPECT_TRUE(wait_for([&] { return titled_windows() == windows_before; })) << titled_windows();
  // Every process the old image started has ended and been reaped.
  EXPECT_TRUE(wait_for([&] {
    return std::ranges::none_of(old_children,
                                [](pid_t child) { return std::filesystem::exists("/proc/" + std::to_string(child)); });
  })) << "old children still there";
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "app.kestavo" / "crash.log"));
  const auto prefs = kv::json::parse(slurp(ui_json));
  ASSERT_TRUE(prefs.has_value()) << "the restart saved what an orderly exit saves";
  EXPECT_EQ((*prefs)["panel"], kv::json::Value::array({100, 100, 800, 500}));
}

}  // namespace
