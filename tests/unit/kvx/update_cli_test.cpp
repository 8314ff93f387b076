/*
 * Checks the kvx update commands from the outside. newer compares a running version with an
 * offered one, pubkey turns a public key file into a setting string, verify checks a .minisig
 * signature against a key file or setting and an optional version, and check fetches a manifest
 * over HTTPS from a local server trusted through a test certificate authority. Error lines exit
 * with 1, while a flag missing its value or a required flag left out exits with 2.
 */
#include <gtest/gtest.h>

#include "support/release_host.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"
#include "updates/manifest.hpp"

namespace {

using kvtest::run_kvx;

// Drops trailing newlines, so each case compares only the printed value.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(KvxUpdate, NewerFollowsVersionPrecedence) {
  // A build suffix counts as newer here: 0.1.51+1 is newer than 0.1.51, and a pre-release of the
  // next patch, 0.1.52-rc.1, is newer than 0.1.51.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"0.1.51", "0.1.52", "true"},
      {"0.1.51", "0.1.51", "false"},
      {"0.1.52", "0.1.51", "false"},
      {"0.1.51", "0.1.51+1", "true"},
      {"0.1.51", "0.1.52-rc.1", "true"},
      {"0.1.51", "0.1", "error: \"0.1\" is not a version: expected MAJOR.MINOR.PATCH"},
  };
  for (const auto& [running, offered, out] : cases) {
    const auto r = run_kvx({"update", "newer", running, offered});
    EXPECT_EQ(trimmed(r.out), out);
    // The status follows the output: 1 for an error line, 0 otherwise.
    EXPECT_EQ(r.status, out.starts_with("error") ? 1 : 0);
  }
  EXPECT_EQ(run_kvx({"update", "newer", "0.1.51"}).status, 2);
}

TEST(KvxUpdate, VerifyAndPubkeyFromOutside) {
  kvtest::TempDir dir;
  const auto key = kvtest::make_signing_key(dir.path(), "release");
  const auto other = kvtest::make_signing_key(dir.path(), "other");
  kvtest::spit(dir / "kestavo", "a program");
  const std::string platform = kv::updates::current_platform();
  // The signed text names the program, version 0.1.52 and the current platform; the case asking
  // for 0.1.53 fails by quoting both texts.
  kvtest::sign_file(key, dir / "kestavo", "kestavo 0.1.52 " + platform);
  const std::string file = (dir / "kestavo").string();
  const std::string sig = file + ".minisig";

  const auto setting = run_kvx({"update", "pubkey", key.pub.string()});
  EXPECT_EQ(setting.status, 0);
  EXPECT_EQ(trimmed(setting.out), key.setting);

  struct Case {
    std::vector<std::string> args;
    std::string out;  // its start
  };
  // The key may be given as a file or as its setting string. A different key fails, a file passed
  // as its own signature fails the 4-line signature form, and "AAAA" fails the 2-line key form.
  const std::vector<Case> cases = {
      {{file, sig, key.pub.string()}, "ok"},
      {{file, sig, key.setting}, "ok"},
      {{file, sig, key.setting, "--version", "0.1.52"}, "ok"},
      {{file, sig, key.setting, "--version", "0.1.53"},
       "error: the package is signed as \"kestavo 0.1.52 " + platform + "\", not as \"kestavo 0.1.53 " + platform + "\""},
      {{file, sig, other.pub.string()}, "error: the signature was made with another key"},
      {{file, file, key.setting}, "error: signature: expected 4 lines, found 1"},
      {{file, sig, "AAAA"}, "error: public key: expected 2 lines, found 1"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"update", "verify"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_kvx(args);
    EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
    EXPECT_EQ(r.status, c.out == "ok" ? 0 : 1);
  }
  // --version without its value is a usage error, status 2.
  EXPECT_EQ(run_kvx({"update", "verify", file, sig, key.setting, "--version"}).status, 2);
}

TEST(KvxUpdate, CheckAgainstALocalHost) {
  kvtest::TempDir dir;
  const auto ca = kvtest::make_test_ca(dir.path());
  kvtest::HttpsServer server(ca);
  const std::string platform = kv::updates::current_platform();
  // The manifest offers 0.1.52 only for the current platform.
  server.routes().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"version":"0.1.52","platforms":{")" + platform + R"(":{"url":"https://h/p","signature":"s"}}})",
                    "application/json");
  });
  server.start();
  const std::string url = server.url("/latest.json");
  const std::string ca_file = ca.cert.string();

  // A newer version prints the running and offered versions as JSON, the same version prints null,
  // a missing path fails with its 404, and without --ca the server's certificate is refused.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{url, "--running", "0.1.51", "--ca", ca_file}, R"({"current":"0.1.51","version":"0.1.52"})"},
      {{url, "--ca", ca_file, "--running", "0.1.52"}, "null"},
      {{server.url("/gone.json"), "--running", "0.1.51", "--ca", ca_file},
       "error: update_failed:Update manifest request failed with status: 404 Not Found"},
      {{url, "--running", "0.1.51"}, "error: update_failed:cannot download the update manifest: SSL certificate problem"},
  };
  for (const auto& [args, out] : cases) {
    std::vector<std::string> all = {"update", "check"};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = run_kvx(all);
    EXPECT_TRUE(r.out.starts_with(out)) << r.out;
    EXPECT_EQ(r.status, out.starts_with("error") ? 1 : 0);
  }
  // Without --running there is nothing to compare against, so check is a usage error.
  EXPECT_EQ(run_kvx({"update", "check", url}).status, 2) << "--running is required";
}

}  // namespace
