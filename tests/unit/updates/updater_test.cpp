/*
 * Tests check_for_update and install_update against a ReleaseHost that serves a manifest and a
 * package signed by the release key or by another key. Before each test a fresh folder gets an
 * executable shell script standing for the running program, and the host's request counts are
 * reset. context() takes the running program's identity from that file and records the save and
 * restart callbacks into steps, so tests can check their order or that neither ran. The cases
 * cover which release counts as newer, settings refused before any request, verification failures
 * that leave the program untouched, a failed restart, the package deadline and one installation at
 * a time.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "base/clock.hpp"
#include "support/release_host.hpp"
#include "updates/minisign.hpp"
#include "updates/updater.hpp"

namespace kv::updates {
namespace {

using kvtest::slurp;
using kvtest::spit;

class Updates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new kvtest::TempDir();
    host_ = new kvtest::ReleaseHost(dir_->path());
    release_key_ = kvtest::make_signing_key(dir_->path(), "release");
    other_key_ = kvtest::make_signing_key(dir_->path(), "other");
  }
  static void TearDownTestSuite() {
    delete host_;
    delete dir_;
  }

  Updates() {
    // Runs before every test, so each starts from the 0.1.51 script and zero request counts. chmod
    // makes the script executable.
    spit(program(), old_program);
    ::chmod(program().c_str(), 0755);
    host_->reset_counts();
  }

  std::filesystem::path program() const { return folder / "kestavo"; }

  // Offers package as version, signed by key as signed_as, serving served_package when given.
  void publish(const std::string& version, const std::string& package, const kvtest::SigningKey& key,
               const std::string& signed_as, const std::string& served_package = "") {
    host_->publish(version, current_platform(), package, key, signed_as);
    if (!served_package.empty()) host_->set_package(served_package);
  }
  // The signed comment names the same version and the current platform, so this publishes a
  // release that installs cleanly.
  void publish_release(const std::string& version = "0.1.52") {
    publish(version, next_program(version), release_key_, release_comment(version, current_platform()));
  }
  // Each version gets a different script, so after an install the file's content shows which
  // version was put in place.
  static std::string next_program(const std::string& version) { return "#!/bin/sh\necho " + version + "\n"; }

  UpdaterSettings settings() const {
    UpdaterSettings s;
    s.endpoint = host_->manifest_url();
    s.pubkey = release_key_.setting;
    s.ca_file = host_->ca().cert.string();
    s.running_version = "0.1.51";
    return s;
  }
  InstallContext context() {
    InstallContext ctx;
    ctx.settings = settings();
    // identify_file reads the program file, which the constructor has just written. restart below
    // reports success without starting anything.
    ctx.running = *identify_file(program());
    ctx.save_unsaved = [this] { steps.push_back("save"); };
    ctx.restart = [this](const std::filesystem::path& path) -> std::expected<void, std::string> {
      steps.push_back("restart " + path.string());
      return {};
    };
    return ctx;
  }

  kvtest::TempDir folder;
  const std::string old_program = "#!/bin/sh\necho 0.1.51\n";
  std::vector<std::string> steps;

  static inline kvtest::TempDir* dir_ = nullptr;
  static inline kvtest::ReleaseHost* host_ = nullptr;
  static inline kvtest::SigningKey release_key_, other_key_;
};

TEST_F(Updates, CheckAnswersTheNewerReleaseOrNothing) {
  const std::string platform = current_platform();
  struct Case {
    std::string manifest;
    std::string answer;  // "null", "current version", or the error
  };
  // Builds a manifest with one version and one platform entry, whose url and signature are never
  // fetched by the check.
  auto manifest = [&](const std::string& version, const std::string& key) {
    return R"({"version":")" + version + R"(","platforms":{")" + key + R"(":{"url":"https://h/p","signature":"s"}}})";
  };
  // The running version is 0.1.51. "+2" build metadata counts as newer, while "-rc.1" comes before
  // 0.1.51. The same version without this platform answers null, but a newer one without it is an
  // error. The version is therefore compared before the platform entry is looked up.
  const std::vector<Case> cases = {
      {manifest("0.1.52", platform), "0.1.51 0.1.52"},
      {manifest("0.1.51+2", platform), "0.1.51 0.1.51+2"},
      {manifest("0.1.51", platform), "null"},
      {manifest("0.1.50", platform), "null"},
      {manifest("0.1.51-rc.1", platform), "null"},
      {manifest("0.1.51", "linux-elsewhere"), "null"},
      {manifest("0.1.52", "linux-elsewhere"), "update_failed:no release for " + platform},
      {manifest("0.1.52.1", platform),
       "update_failed:the update manifest's version \"0.1.52.1\" is not a version: the patch version is not a number"},
      {"{}", "update_failed:the update manifest is invalid: missing member \"version\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    host_->set_manifest(c.manifest);
    auto info = check_for_update(settings());
    // Folds the three outcomes into one text: the error, "null" for no newer release, or "current
    // version".
    const std::string got = !info ? info.error() : *info ? (*info)->current + " " + (*info)->version : "null";
    EXPECT_EQ(got, c.answer);
  }
  EXPECT_EQ(json::to_string(UpdateInfo{"0.1.51", "0.1.52"}), R"({"current":"0.1.51","version":"0.1.52"})");
}

TEST_F(Updates, SettingsThatCannotBeUsedAreReportedBeforeAnyRequest) {
  struct Case {
    std::function<void(UpdaterSettings&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {[](UpdaterSettings& s) { s.pubkey.clear(); }, "update_failed:this build has no release public key"},
      {[](UpdaterSettings& s) { s.pubkey = "abc"; }, "update_failed:public key: the setting is not valid base64"},
      {[](UpdaterSettings& s) { s.endpoint = "http://127.0.0.1/latest.json"; },
       "update_failed:the update address must be an HTTPS address: \"http://127.0.0.1/latest.json\""},
      {[](UpdaterSettings& s) { s.running_version = "dev"; },
       "update_failed:running version \"dev\" is not a version: expected MAJOR.MINOR.PATCH"},
  };
  for (const auto& c : cases) {
    auto s = settings();
    c.change(s);
    auto info = check_for_update(s);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), c.error);
  }
  // None of the four cases reached the host, so each setting was checked before the manifest was
  // asked for.
  EXPECT_EQ(host_->manifest_requests(), 0);
}

TEST_F(Updates, InstallRefusesWhileTheGameRunsWithoutAnyRequest) {
  publish_release();
  auto ctx = context();
  // The game reports as running and the endpoint is unreachable, so the refusal has to come before
  // any network use.
  ctx.seams.game_running = [] { return true; };
  ctx.settings.endpoint = "https://127.0.0.1:1/unreachable";
  auto outcome = install_update(ctx);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "update_game_running");
  EXPECT_EQ(host_->manifest_requests(), 0);
}

TEST_F(Updates, NothingNewerFetchesNoPackage) {
  publish_release("0.1.51");
  auto outcome = install_update(context());
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, InstallOutcome::nothing_newer);
  EXPECT_EQ(host_->manifest_requests(), 1);
  EXPECT_EQ(host_->package_requests(), 0);
  EXPECT_TRUE(steps.empty());
}

TEST_F(Updates, ASignedReleaseIsPutInPlaceSavedAndRestartedInto) {
  publish_release();
  auto outcome = install_update(context());
  ASSERT_TRUE(outcome) << outcome.error();
  // The restart goes to the same path as the running program, because the new program replaces it
  // in place.
  EXPECT_EQ(*outcome, InstallOutcome::restarted);
  EXPECT_EQ(slurp(program()), next_program("0.1.52"));
  EXPECT_EQ(steps, (std::vector<std::string>{"save", "restart " + program().string()}));
}

TEST_F(Updates, PackagesThatFailVerificationChangeNothing) {
  const std::string platform = current_platform();
  const std::string good = next_program("0.1.52");
  struct Case {
    std::string name;
    std::function<void()> publish;
    std::string error;  // its start
  };
  // A signed package that "cannot run here" fails after its signature has passed, so that check
  // follows verification.
  const std::vector<Case> cases = {
      {"another key", [&] { publish("0.1.52", good, other_key_, release_comment("0.1.52", platform)); },
       "update_failed:the signature was made with another key (key id "},
      {"a tampered package",
       [&] { publish("0.1.52", good, release_key_, release_comment("0.1.52", platform), next_program("0.1.53")); },
       "update_failed:the signature does not match the package"},
      // An old release's package and signature passed off as a newer version.
      {"an old release offered as new",
       [&] { publish("0.1.52", next_program("0.1.50"), release_key_, release_comment("0.1.50", platform)); },
       "update_failed:the package is signed as \"kestavo 0.1.50 " + platform + "\""},
      {"a signed package that cannot run here",
       [&] { publish("0.1.52", "not a program", release_key_, release_comment("0.1.52", platform)); },
       "update_failed:the new program cannot run here: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.publish();
    auto outcome = install_update(context());
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().starts_with(c.error)) << outcome.error();
    EXPECT_EQ(slurp(program()), old_program);
    // Exactly one entry in the folder means no downloaded or temporary file is left beside the
    // program.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "the program alone";
    EXPECT_TRUE(steps.empty());
  }
}

TEST_F(Updates, AFailedRestartIsReportedWithTheNewProgramInPlace) {
  publish_release();
  auto ctx = context();
  ctx.restart = [](const std::filesystem::path&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Permission denied (os error 13)"));
  };
  auto outcome = install_update(ctx);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "update_failed:the new program is in place but could not be started: Permission denied (os error 13)");
  EXPECT_EQ(slurp(program()), next_program("0.1.52"));
}

// A server that keeps just above the speed floor is cut at the package's deadline, not days later.
TEST_F(Updates, APackageThatTakesLongerThanAnHourFailsAndChangesNothing) {
  TestClock clock;
  publish_release();
  // hold_package keeps the package response back. wait_package_request makes sure the download has
  // started before the clock passes the 60-minute deadline by one second.
  host_->hold_package(true);
  auto install = std::async(std::launch::async, [this] { return install_update(context()); });
  host_->wait_package_request();
  clock.advance(std::chrono::minutes(60) + std::chrono::seconds(1));
  const auto result = install.get();
  // The hold is lifted only after get() returns, so the host's waiting handler can finish.
  host_->hold_package(false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "update_failed:the package took longer than 60 min to arrive");
  EXPECT_EQ(slurp(program()), old_program);
  EXPECT_TRUE(steps.empty());
}

TEST_F(Updates, OneInstallationAtATime) {
  publish_release();
  host_->hold_package(true);
  auto first = std::async(std::launch::async, [this] { return install_update(context()); });
  host_->wait_package_request();
  // Runs while the first install is held mid-download, so it must be refused at once rather than
  // wait.
  auto second = install_update(context());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "update_failed:an update is already being installed");
  host_->hold_package(false);
  auto done = first.get();
  ASSERT_TRUE(done) << done.error();
  // Once the first has ended, the next may run.
  publish_release("0.1.53");
  auto ctx = context();
  // The first install put the 0.1.52 script in place, so the running version is raised to match
  // before 0.1.53 is offered.
  ctx.settings.running_version = "0.1.52";
  EXPECT_TRUE(install_update(ctx));
}

}  // namespace
}  // namespace kv::updates
