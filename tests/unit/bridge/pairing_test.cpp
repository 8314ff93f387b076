// Pairing codes, tokens, pairing.json, the version and ping bookkeeping and the bridge status.
#include "bridge/pairing.hpp"

#include "bridge/browser.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/clock.hpp"
#include "support/fake_proc.hpp"
#include "support/temp_dir.hpp"

namespace kv::bridge {
namespace {

using kvtest::slurp;
using kvtest::spit;
using kvtest::TempDir;

const std::string token_a(64, 'a');
const std::string token_b(64, 'b');

// Only the permission bits. If stat fails, st stays zeroed and the result is 0.
unsigned file_mode(const std::filesystem::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(PairingCode, SixDigitsFromTheRandomValue) {
  // The code is the value modulo 1,000,000, padded to six digits: 4'294'967'295 leaves 967295, and
  // 1'000'000 leaves 000000.
  const std::pair<u32, const char*> cases[] = {
      {0, "000000"}, {42, "000042"}, {99'999, "099999"}, {999'999, "999999"}, {1'000'000, "000000"},
      {4'294'967'295u, "967295"},
  };
  for (const auto& [value, code] : cases) EXPECT_EQ(format_pairing_code(value), code) << value;
  for (int i = 0; i < 50; ++i) {
    const std::string code = new_pairing_code();
    EXPECT_EQ(code.size(), 6u);
    EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) << code;
  }
}

TEST(Token, MintedFormAndConstantTimeComparison) {
  // Two mints in a row must differ, and a minted token must pass token_form_ok.
  const std::string t = mint_token();
  EXPECT_TRUE(token_form_ok(t));
  EXPECT_NE(t, mint_token());
  const u8 bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hex_lower(bytes), "000fa0ff");
  // These forms fail: empty, 63 characters, an uppercase first character, 65 characters, and a
  // non-hex 'g'. Together they show a token must be exactly 64 lowercase hex characters.
  const std::string bad_forms[] = {"", token_a.substr(1), "A" + token_a.substr(1), token_a + "a", "g" + token_a.substr(1)};
  for (const std::string& bad : bad_forms) EXPECT_FALSE(token_form_ok(bad)) << bad;

  BridgeState state;
  // With no stored token, no header matches.
  EXPECT_FALSE(token_matches(state, token_a));  // nothing stored
  state.token = t;
  struct Case {
    std::optional<std::string> header;
    bool matches;
  };
  // An all-uppercase copy. A token with no letters stays the same, hence the guard before it is
  // checked.
  std::string upper = t;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string last_differs = t;
  // Flips the last character between '0' and '1', so the copy differs only at the end.
  last_differs.back() = last_differs.back() == '0' ? '1' : '0';
  // Only the exact stored text matches: no header, empty, one short, one long, and last character
  // changed all fail.
  const Case cases[] = {{t, true}, {std::nullopt, false}, {"", false}, {t.substr(0, 63), false},
                        {t + "0", false}, {last_differs, false}};
  for (const auto& c : cases) EXPECT_EQ(token_matches(state, c.header), c.matches) << c.header.value_or("<none>");
  if (upper != t) {
    EXPECT_FALSE(token_matches(state, upper));
  }
}

TEST(PairingFile, ReadingIsForgivingAndTrustsOnlyMintedTokens) {
  TempDir dir;
  const auto path = dir / "pairing.json";
  struct Case {
    const char* text;  // null: no file
    std::optional<std::string> token;
    std::optional<std::string> version;
  };
  const std::string good = R"({"token":")" + token_a + R"(","extension_version":"0.10.5"})";
  const std::string unknown_member = R"({"x":[1],"token":")" + token_a + R"("})";
  // Not read at all beyond the limit: white space after a valid record.
  std::string at_limit = good;
  // Padded with spaces to exactly pairing_file_limit bytes, which is still read; one more space
  // makes the whole file ignored.
  at_limit.resize(pairing_file_limit, ' ');
  const std::string beyond_limit = at_limit + " ";
  // Unknown members are skipped, and a non-minted token is dropped while the version is still
  // read. A repeated member, a non-object or text that is not JSON loses both fields.
  const Case cases[] = {
      {at_limit.c_str(), token_a, "0.10.5"},
      {beyond_limit.c_str(), std::nullopt, std::nullopt},
      {nullptr, std::nullopt, std::nullopt},
      {good.c_str(), token_a, "0.10.5"},
      {unknown_member.c_str(), token_a, std::nullopt},
      {R"({"token":null,"extension_version":null})", std::nullopt, std::nullopt},
      {R"({"token":"short","extension_version":"1"})", std::nullopt, "1"},  // a token not of our making
      {R"({"token":1})", std::nullopt, std::nullopt},
      {R"({"extension_version":"1","extension_version":"2"})", std::nullopt, std::nullopt},
      {"not json", std::nullopt, std::nullopt},
      {"[]", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Removed before each case so the null case really has no file.
    std::filesystem::remove(path);
    if (c.text) spit(path, c.text);
    const Pairing p = read_pairing(path);
    const std::string what = c.text ? std::string(c.text).substr(0, 80) : "<no file>";
    EXPECT_EQ(p.token, c.token) << what;
    EXPECT_EQ(p.extension_version, c.version) << what;
  }
}

TEST(PairingFile, WrittenCompactlyAtomicallyAndPrivately) {
  TempDir dir;
  BridgeState state;
  state.pairing_path = dir / "pairing.json";
  state.token = token_a;
  save_pairing(state);
  // The record is written compactly, with an absent version as null, and readable only by its
  // owner.
  EXPECT_EQ(slurp(state.pairing_path), R"({"token":")" + token_a + R"(","extension_version":null})");
  EXPECT_EQ(file_mode(state.pairing_path), 0600u);
  // The directory iterator must meet exactly one entry, pairing.json itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file stays";

  // A file left readable by others is made private by the next write.
  ::chmod(state.pairing_path.c_str(), 0644);
  state.extension_version = "0.9";
  save_pairing(state);
  EXPECT_EQ(file_mode(state.pairing_path), 0600u);
  EXPECT_EQ(read_pairing(state.pairing_path).extension_version, "0.9");

  // A failed write is ignored and leaves memory as it is.
  state.pairing_path = dir / "missing-folder" / "pairing.json";
  // Saving into a missing folder neither throws nor changes the state.
  save_pairing(state);
  EXPECT_EQ(state.token, token_a);
}

TEST(PairingFile, NoTemporaryFileWithTheTokenIsLeftBehind) {
  TempDir dir;
  BridgeState state;
  state.pairing_path = dir / "pairing.json";
  state.token = token_a;
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename());
    std::ranges::sort(out);
    return out;
  };

  // A folder in pairing.json's place makes the final rename fail after the token was written.
  std::filesystem::create_directories(dir / "pairing.json" / "x");
  // The rename fails because a folder has pairing.json's name. The folder is then the only entry,
  // so the temporary copy holding the token was removed.
  save_pairing(state);
  EXPECT_EQ(names(), std::vector<std::string>{"pairing.json"});
  EXPECT_TRUE(std::filesystem::is_directory(state.pairing_path));
  EXPECT_EQ(state.token, token_a) << "memory stays as changed";

  // Temporary files left by an interrupted run (this version's names and the older fixed one) go
  // at the next start, and at unpair; files of other names stay.
  std::filesystem::remove_all(dir / "pairing.json");
  // Files that must survive the clean-up: a pairing temporary with a different suffix, and another
  // file's temporary.
  spit(dir / "pairing.json.tmp.keep", "x");
  spit(dir / "ui.json.tmp.Ab12Cd", "x");
  const auto plant = [&] {
    for (const char* left : {"pairing.json.tmp", "pairing.json.tmp.Ab12Cd"})
      spit(dir / left, R"({"token":")" + token_a + R"(","extension_version":null})");
  };
  // Two passes: the first plants the leftovers before loading, the second loads, plants, then
  // unpairs. Both must end with only the two other files and no token. The planted files hold a
  // token, but load does not take it from them.
  for (const bool at_start : {true, false}) {
    if (at_start) plant();
    BridgeState loaded = load_bridge_state(dir.path());
    if (!at_start) {
      plant();
      unpair(loaded);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"pairing.json.tmp.keep", "ui.json.tmp.Ab12Cd"}))
        << (at_start ? "start" : "unpair");
    EXPECT_FALSE(loaded.token);
  }
}

class PairingTest : public ::testing::Test {
 protected:
  // State is loaded in SetUp, after the folder and the clock exist, with no pairing.json in the
  // folder.
  void SetUp() override { state = load_bridge_state(dir.path()); }
  Pairing on_disk() const { return read_pairing(state.pairing_path); }
  bool file_exists() const { return std::filesystem::exists(state.pairing_path); }

  TempDir dir;
  TestClock clock;
  BridgeState state;
};

TEST_F(PairingTest, StartsUnpairedInEnglishWithAFreshCode) {
  EXPECT_EQ(state.pairing_path, dir / "pairing.json");
  EXPECT_EQ(state.locale, "en");
  EXPECT_FALSE(state.token);
  EXPECT_FALSE(state.unpaired_ping_at);
  EXPECT_FALSE(state.paired_ping_at);
  EXPECT_EQ(state.pairing_code.size(), 6u);

  // A file written before loading is read: its token and version become the loaded state.
  spit(dir / "pairing.json", R"({"token":")" + token_a + R"(","extension_version":"0.10.4"})");
  const BridgeState paired = load_bridge_state(dir.path());
  EXPECT_EQ(paired.token, token_a);
  EXPECT_EQ(paired.extension_version, "0.10.4");
}

TEST_F(PairingTest, RightCodePairsAndReplacesAnyEarlierToken) {
  const std::string code = state.pairing_code;
  const auto first = try_pair(state, code);
  ASSERT_TRUE(first);
  EXPECT_TRUE(token_form_ok(*first));
  EXPECT_EQ(state.token, first);
  // The pairing counts as a paired ping at the current mono time and clears any unpaired one.
  EXPECT_EQ(state.paired_ping_at, clock.mono());
  EXPECT_FALSE(state.unpaired_ping_at);
  EXPECT_EQ(on_disk().token, first);
  EXPECT_NE(state.pairing_code, code) << "a used code is replaced";

  // The second pairing must use the new code, since the first was replaced.
  const auto second = try_pair(state, state.pairing_code);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_FALSE(token_matches(state, *first)) << "the first extension loses its access at once";
  EXPECT_TRUE(token_matches(state, *second));
}

TEST_F(PairingTest, WrongCodesKeepTheCodeUntilTheFifth) {
  const std::string code = state.pairing_code;
  // Picks a code sure to differ from the live one.
  const std::string wrong = code == "000000" ? "000001" : "000000";
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(try_pair(state, wrong));
    EXPECT_EQ(state.pairing_code, code) << "the user can retype the code";
  }
  // The fifth try replaces the code and resets the count, with no token and no file.
  EXPECT_FALSE(try_pair(state, std::nullopt));  // a body without a code counts as a try
  EXPECT_NE(state.pairing_code, code);
  EXPECT_FALSE(state.token);
  EXPECT_FALSE(file_exists());
  EXPECT_EQ(state.wrong_codes, 0u);
}

TEST_F(PairingTest, CodesExpireAfterTenMinutes) {
  const std::string code = state.pairing_code;
  // The code holds until 1 ms before ten minutes; at exactly ten minutes, reading the status
  // already shows a new code.
  clock.advance(std::chrono::minutes(10) - std::chrono::milliseconds(1));
  EXPECT_EQ(bridge_status(state).pairing_code, code);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_NE(bridge_status(state).pairing_code, code);

  const std::string shown = state.pairing_code;
  clock.advance(std::chrono::minutes(11));
  // The code shown after the renewal has expired 11 minutes later, so it no longer pairs.
  EXPECT_FALSE(try_pair(state, shown)) << "an expired code no longer pairs";
}

TEST_F(PairingTest, VersionBookkeeping) {
  // 21 characters are dropped; 20 are kept.
  note_extension_version(state, std::string(21, 'v'), false);
  EXPECT_FALSE(state.extension_version);
  note_extension_version(state, std::string(20, 'v'), false);
  EXPECT_EQ(state.extension_version, std::string(20, 'v'));
  EXPECT_FALSE(file_exists()) << "unpaired: kept in memory only";

  ASSERT_TRUE(try_pair(state, state.pairing_code));
  EXPECT_EQ(on_disk().extension_version, std::string(20, 'v')) << "written with the pairing";

  note_extension_version(state, "0.10.6", false);
  EXPECT_EQ(state.extension_version, "0.10.6");
  // An unauthenticated report changes memory only, while an authenticated one writes the file.
  EXPECT_EQ(on_disk().extension_version, std::string(20, 'v')) << "no rewrite for an unauthenticated request";
  note_extension_version(state, "0.10.7", true);
  EXPECT_EQ(on_disk().extension_version, "0.10.7");

  std::filesystem::remove(state.pairing_path);
  // With the file removed, reporting the same value again does not recreate it; an absent version
  // leaves the stored one.
  note_extension_version(state, "0.10.7", true);
  EXPECT_FALSE(file_exists()) << "the same value again does not rewrite the file";
  note_extension_version(state, std::nullopt, true);
  EXPECT_EQ(state.extension_version, "0.10.7");
}

TEST_F(PairingTest, PairedReportRewritesAVersionThatOnlyMemoryHolds) {
  note_extension_version(state, "0.10.4", false);
  ASSERT_TRUE(try_pair(state, state.pairing_code));
  ASSERT_EQ(on_disk().extension_version, "0.10.4");

  // Anyone may report a version without the token; memory takes it, the file does not.
  note_extension_version(state, "0.10.5", false);
  EXPECT_EQ(on_disk().extension_version, "0.10.4");
  // The paired extension then reports the same value: the file must follow.
  note_extension_version(state, "0.10.5", true);
  EXPECT_EQ(on_disk().extension_version, "0.10.5");

  // A rewrite that fails is tried again by the next paired report, same value or not.
  const auto path = state.pairing_path;
  std::filesystem::remove(path);
  // A folder in the file's place makes this paired rewrite fail. Once it is removed, the same
  // value is written, token included.
  std::filesystem::create_directories(path / "x");
  note_extension_version(state, "0.10.6", true);
  std::filesystem::remove_all(path);
  note_extension_version(state, "0.10.6", true);
  EXPECT_EQ(on_disk().extension_version, "0.10.6");
  EXPECT_EQ(on_disk().token, state.token);
}

TEST_F(PairingTest, VersionIsKeptAsSentOrNotAtAll) {
  ASSERT_TRUE(try_pair(state, state.pairing_code));
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"%41%42", "%41%42"},
      {"a%00b", "a%00b"},
      {"v\xC3\xA9", "v\xC3\xA9"},
      {"a\tb\x01\"", "a\tb\x01\""},
      {"\xC3(", "a\tb\x01\""},  // not UTF-8: not stored, the last one stays
  };
  for (const auto& [sent, stored] : cases) {
    note_extension_version(state, sent, true);
    EXPECT_EQ(state.extension_version, stored);
    EXPECT_EQ(on_disk().extension_version, stored);
  }
  EXPECT_EQ(slurp(state.pairing_path), R"({"token":")" + *state.token + R"(","extension_version":"a\tb\u0001\""})");
}

TEST_F(PairingTest, StatusFollowsThePings) {
  BridgeInfo info = bridge_status(state);
  EXPECT_FALSE(info.paired);
  EXPECT_TRUE(info.needs_pairing);
  EXPECT_FALSE(info.extension_live);
  // The defaults for port and latest version when nothing has been seen.
  EXPECT_EQ(info.port, 47827);
  EXPECT_EQ(info.extension_latest, "0.10.5");
  EXPECT_FALSE(info.browser_running);

  ASSERT_TRUE(try_pair(state, state.pairing_code));
  info = bridge_status(state);
  EXPECT_TRUE(info.paired);
  EXPECT_FALSE(info.needs_pairing);
  EXPECT_TRUE(info.extension_live);

  // Live for less than 100 s after the last authorised ping, the pairing itself counting as one:
  // at 99 s it is live, at 100 s it is not.
  clock.advance(std::chrono::seconds(99));
  EXPECT_TRUE(bridge_status(state).extension_live);
  clock.advance(std::chrono::seconds(1));
  EXPECT_FALSE(bridge_status(state).extension_live) << "100 s after the last authorised ping, without any event";

  // An unauthorised ping sets needs_pairing even while paired, until 600,000 ms later.
  note_ping(state, false);  // an extension without a valid token
  EXPECT_TRUE(bridge_status(state).needs_pairing);
  clock.advance(std::chrono::milliseconds(599'999));
  EXPECT_TRUE(bridge_status(state).needs_pairing);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(bridge_status(state).needs_pairing);

  // An authorised ping clears the unauthorised one and makes the extension live again.
  note_ping(state, true);
  EXPECT_FALSE(state.unpaired_ping_at);
  EXPECT_TRUE(bridge_status(state).extension_live);
}

TEST_F(PairingTest, UnpairForgetsTheTokenButNotTheVersion) {
  ASSERT_TRUE(try_pair(state, state.pairing_code));
  note_extension_version(state, "0.10.5", true);
  const std::string code = state.pairing_code;
  unpair(state);
  EXPECT_FALSE(state.token);
  EXPECT_FALSE(file_exists());
  EXPECT_NE(state.pairing_code, code);
  // Unpairing deletes the file and renews the code, but the version stays in memory.
  EXPECT_EQ(state.extension_version, "0.10.5");
  const BridgeInfo info = bridge_status(state);
  EXPECT_FALSE(info.paired);
  EXPECT_TRUE(info.needs_pairing);

  // A second unpair with no file to delete must not fail, and a fresh load finds no token.
  unpair(state);  // no file to delete: fine
  EXPECT_FALSE(load_bridge_state(dir.path()).token) << "after a restart the program is unpaired";
}

TEST(Locale, OnlyTheFiveLanguagesExactly) {
  BridgeState state;
  // Only exact matches are accepted: case, region suffixes, blanks and unlisted languages are
  // refused and leave "en".
  for (const char* bad : {"EN", "pt", "", "en-GB", "da "}) {
    EXPECT_FALSE(set_locale(state, bad)) << bad;
    EXPECT_EQ(state.locale, "en");
  }
  for (const char* good : {"es", "fr", "de", "da", "en"}) {
    EXPECT_TRUE(set_locale(state, good));
    EXPECT_EQ(state.locale, good);
  }
}

TEST(BridgeInfoJson, MembersInDeclaredOrder) {
  BridgeInfo info;
  info.pairing_code = "012345";
  info.extension_latest = "0.10.5";
  info.needs_pairing = true;
  // Members are written in declaration order, with an absent version as null.
  EXPECT_EQ(json::to_string(info),
            R"({"port":47827,"paired":false,"pairing_code":"012345","extension_version":null,)"
            R"("extension_latest":"0.10.5","needs_pairing":true,"extension_live":false,"browser_running":false})");
}

TEST(ExtensionManifest, CompiledInWithItsVersion) {
  const std::string_view manifest = extension_manifest_text();
  // The compiled-in text is kept byte for byte, CRLF line ends included. extension_version_of
  // gives "" unless the text is an object with a string "version".
  EXPECT_EQ(manifest.size(), 1097u);
  EXPECT_NE(manifest.find("\r\n"), std::string_view::npos);
  EXPECT_EQ(extension_latest(), "0.10.5");
  const std::pair<const char*, const char*> cases[] = {
      {R"({"version":"1.2"})", "1.2"}, {R"({"version":1})", ""}, {"[]", ""}, {"{", ""}, {R"({"name":"x"})", ""},
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(extension_version_of(text), version) << text;
}

TEST(BrowserRunning, ChromeOrEdgeByExecutableName) {
  // Names match without regard to case, with or without .exe; longer names that only contain a
  // browser name do not count.
  const std::pair<const char*, bool> names[] = {
      {"chrome", true}, {"CHROME.EXE", true}, {"msedge", true}, {"msedge.exe", true}, {"chromium", true},
      {"firefox", false}, {"chrome_crashpad_handler", false}, {"google-chrome-stable", false}, {"", false},
  };
  for (const auto& [name, counts] : names) EXPECT_EQ(is_browser_executable(name), counts) << name;

  kvtest::FakeProc proc;
  // A fake process tree. The "self" folder is skipped because it is not a process folder. A
  // process counts through its comm when exe is unreadable, and through an exe ending "
  // (deleted)". It also counts through a Windows path in its first argument while exe names
  // another program. An ended process in state 'Z' and a missing tree do not count.
  proc.add(1, {.exe = "/sbin/init", .comm = "systemd"});
  proc.add(20, {.exe = "/usr/bin/firefox-esr", .comm = "firefox-esr"});
  std::filesystem::create_directories(proc.path() / "self");  // not a process folder
  std::filesystem::create_symlink("/opt/google/chrome/chrome", proc.path() / "self" / "exe");
  EXPECT_FALSE(browser_running(proc.path()));
  proc.add(300, {.comm = "chrome"});  // exe unreadable (another user's process)
  EXPECT_TRUE(browser_running(proc.path()));
  proc.remove(300);
  proc.add(301, {.exe = "/opt/microsoft/msedge/msedge (deleted)", .comm = "msedge"});
  EXPECT_TRUE(browser_running(proc.path()));
  proc.remove(301);
  proc.add(302, {.args = {"C:\\Program Files\\Google\\Chrome\\chrome.exe"}, .exe = "/usr/bin/wine64-preloader"});
  EXPECT_TRUE(browser_running(proc.path()));
  proc.remove(302);
  proc.add(303, {.comm = "chrome", .state = 'Z'});  // ended, not yet reaped
  EXPECT_FALSE(browser_running(proc.path()));
  EXPECT_FALSE(browser_running(proc.path() / "missing"));
}

}  // namespace
}  // namespace kv::bridge
