// The main window's view in the real program, checked from outside as a user's tools would:
// `kvx call`, `kvx emit`, `kvx fit`, `kvx shot`, and the extension's /ping.
#include <gtest/gtest.h>

#include <string>

#include "json/json.hpp"
#include "support/console_errors.hpp"
#include "support/kestavo_session.hpp"
#include "support/machine_lock.hpp"
#include "support/raw_http.hpp"

namespace {

using kv::json::Value;
using kvtest::run_kvx;
using kvtest::slurp;
using kvtest::wait_for;

constexpr const char* page_text = R"({"window":"main","script":"return document.body.innerText"})";

class Launcher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The extension's port is the machine's: one test binds it at a time, whichever checkout it
    // runs from. Taken by the first test, not as the program starts: listing the tests waits for
    // nothing.
    static const kvtest::MachineLock extension_port("port-47827");
    kvtest::WindowManager::start();
  }
  static void TearDownTestSuite() { kvtest::WindowManager::stop(); }

  void SetUp() override {
    // The extension's own port, as the user's tools reach it (this suite holds its ctest lock).
    ::setenv("KVX_TEST_BRIDGE_PORT", "47827", 1);
    // The game's settings folder is then looked for only in the session's own (empty) home.
    ::unsetenv("LOCALAPPDATA");
    session.start();
    session.wait_ready();
  }

  // The main window's text, as `kvx call __test_eval` answers it.
  std::string text() {
    const auto r = run_kvx({"call", "__test_eval", page_text});
    auto v = kv::json::parse(r.out);
    return v && v->is_string() ? v->get<std::string>() : std::string();
  }
  bool shows(const std::string& wanted) {
    return wait_for([&] { return text().find(wanted) != std::string::npos; });
  }
  // Clicks the first button of the main window whose text is `label`.
  void click(const std::string& label) {
    auto r = session.eval("main", "const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === " +
                                      kv::json::dump(Value(label)) + "); if (!b) return false; b.click(); return true;");
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(*r, true) << label;
  }
  // Goes to a page of the rail: 0 Home, 1 Help, 2 Settings.
  void rail(int index) {
    auto r = session.eval("main", "document.querySelectorAll('.rail-item')[" + std::to_string(index) + "].click(); return null;");
    ASSERT_TRUE(r.has_value()) << r.error();
  }
  std::vector<std::string> console_errors() { return kvtest::console_errors(session.log()); }

  kvtest::KestavoSession session;
};

TEST_F(Launcher, AFreshFolderAsksForPairingWithTheBridgesCodeAndShowsABlockedSync) {
  ASSERT_TRUE(shows("Connect the extension")) << text();
  const auto info = session.call("bridge_info");
  ASSERT_TRUE(info.has_value()) << info.error();
  const auto code = (*info)["pairing_code"].get<std::string>();
  ASSERT_EQ(code.size(), 6u);
  EXPECT_NE(text().find(code), std::string::npos) << text();

  const auto sent = run_kvx({"emit", "sync-blocked", "\"weird\""});
  EXPECT_EQ(sent.status, 0);
  EXPECT_EQ(sent.out, "sent\n");
  EXPECT_TRUE(shows("Action needed: sign in to the EA Web App in the browser – the sync then starts by itself.")) << text();
  EXPECT_EQ(console_errors(), std::vector<std::string>{});
}

TEST_F(Launcher, TheChosenLanguageReachesTheBridgeAndTheOverlay) {
  session.wait_ready("overlay");
  rail(2);
  click("Deutsch");
  ASSERT_TRUE(shows("Allgemein"));
  std::string answer;
  EXPECT_TRUE(wait_for([&] {
    kvtest::RawConnection c(47827);
    const auto r = c.exchange(kvtest::http_request("GET", "/ping"));
    answer = r ? r->body : std::string("no answer");
    return r && r->status == 200 && r->body.find("\"locale\":\"de\"") != std::string::npos;
  })) << answer;
  EXPECT_TRUE(wait_for([&] {
    auto lang = session.eval("overlay", "return document.documentElement.lang");
    return lang && *lang == "de";
  }));
  EXPECT_EQ(console_errors(), std::vector<std::string>{});
}

TEST_F(Launcher, EveryLanguageFitsTheWindowAndTheShotIsTheWindowsSize) {
  ASSERT_TRUE(shows("Connect the extension"));
  for (const char* language : {"English", "Español", "Français", "Deutsch", "Dansk"}) {
    SCOPED_TRACE(language);
    rail(2);
    click(language);
    rail(0);
    ASSERT_TRUE(wait_for([&] { return session.eval("main", "return document.querySelector('.pair-code') !== null").value_or(false) == true; }));
    const auto fit = run_kvx({"fit", "main"});
    EXPECT_EQ(fit.out, "ok\n");
    EXPECT_EQ(fit.status, 0);
    // Without the game's Proton prefix the display-mode tile says why (the pairing code above
    // comes after that answer), and names no Windows variable.
    const auto shown = text();
    EXPECT_NE(shown.find("Steam (Proton)"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("LOCALAPPDATA"), std::string::npos) << shown;
  }
  const auto file = session.dir / "main.png";
  const auto shot = run_kvx({"shot", "main", file.string()});
  EXPECT_EQ(shot.out, "1120x720\n");
  const auto png = slurp(file);
  EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n")) << png.size();
  EXPECT_EQ(console_errors(), std::vector<std::string>{});
}

TEST_F(Launcher, ThePairedLaunchersSyncSuggestionHasItsIconBesideItsFirstLine) {
  const auto info = session.call("bridge_info");
  ASSERT_TRUE(info.has_value()) << info.error();
  kvtest::RawConnection c(47827);
  const auto paired = c.exchange(kvtest::http_request(
      "POST", "/pair", "Origin: chrome-extension://kestavoextensionid\r\nX-KVX-Version: 0.10.5\r\n",
      R"({"code":")" + (*info)["pairing_code"].get<std::string>() + R"("})"));
  ASSERT_TRUE(paired && paired->status == 200) << (paired ? paired->body : "no answer");
  ASSERT_TRUE(shows("Ready to play")) << text();

  const auto sent = run_kvx({"emit", "sync-suggested", "true", "--window", "main"});
  EXPECT_EQ(sent.out, "sent\n");
  ASSERT_TRUE(shows("A sync is a good idea.")) << text();
  const auto row = session.eval("main", R"(
    const callout = document.querySelector('.hero .callout');
    const icon = callout.querySelector('.icon').getBoundingClientRect();
    const line = callout.querySelector('strong').getClientRects()[0];
    return icon.right <= line.left && icon.top < line.bottom && icon.bottom > line.top;)");
  ASSERT_TRUE(row.has_value()) << row.error();
  EXPECT_EQ(*row, Value(true));
  EXPECT_EQ(console_errors(), std::vector<std::string>{});
}

TEST_F(Launcher, KvxFitNamesAClippedTextAndTheConsoleCarriesUncaughtErrors) {
  // A text forced wider than its clipping box.
  ASSERT_TRUE(session.eval("main", R"(
    const box = document.querySelector('.hero h1');
    box.style.overflow = 'hidden';
    box.style.width = '40px';
    box.style.whiteSpace = 'nowrap';
    return null;)"));
  const auto fit = run_kvx({"fit", "main"});
  EXPECT_EQ(fit.status, 1);
  EXPECT_TRUE(fit.out.starts_with("clipped \"") && fit.out.find("\" ") != std::string::npos &&
              fit.out.find(" in 40x") != std::string::npos && fit.out.find('\n') == fit.out.size() - 1)
      << fit.out;

  ASSERT_TRUE(session.eval("main", "setTimeout(() => { throw new Error('probe from the test'); }); return null;"));
  EXPECT_TRUE(wait_for([&] { return !console_errors().empty(); })) << slurp(session.log());
  EXPECT_NE(console_errors().front().find("probe from the test"), std::string::npos);
}

TEST_F(Launcher, KvxEmitReachesOneWindowOnly) {
  session.wait_ready("toast");
  const std::string listen = R"(window.got = []; await window.__KVX__.listen("game-session", (e) => window.got.push(e.payload)); return null;)";
  ASSERT_TRUE(session.eval("toast", listen));
  const auto sent = run_kvx({"emit", "game-session", "\"in_match\"", "--window", "main"});
  EXPECT_EQ(sent.out, "sent\n");
  ASSERT_TRUE(run_kvx({"emit", "game-session", "\"main_menu\""}).status == 0);
  EXPECT_TRUE(wait_for([&] { return session.eval("toast", "return window.got").value_or(Value()) == Value::array({"\"main_menu\""}); }));
  EXPECT_EQ(run_kvx({"emit"}).status, 2);
  EXPECT_EQ(run_kvx({"emit", "x", "{bad"}).status, 2);
}

}  // namespace
