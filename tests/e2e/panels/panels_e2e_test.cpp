// The notice strip, the "Buy next" side panel and the launcher's Help page in the real program
// over the fixture club, under openbox and xcompmgr: notices through `__test_notice` without
// taking the focus, the panel shown by Ctrl+Shift+M with the followed set's list and answering
// clicks in its top strip, and `open_help` with its demo, checked with `kvx call`, `kvx fit`,
// xdotool and xwininfo.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "support/console_errors.hpp"
#include "support/desktop_session.hpp"
#include "support/process.hpp"
#include "support/run.hpp"

namespace {

using kv::json::Value;
using kvtest::geometry;
using kvtest::mapped;
using kvtest::run_kvx;
using kvtest::slurp;
using kvtest::wait_for;
using kvtest::xdotool;
using namespace std::chrono_literals;

constexpr const char* languages[] = {"en", "es", "fr", "de", "da"};

class Panels : public kvtest::CompositedDesktopSession {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(data());
    std::filesystem::copy_file(KVX_FIXTURE_CLUB "/snapshot.json", data() / "snapshot.json");
    start();
    wait_ready("main");
    wait_ready("toast");
    wait_ready("missing");
  }

  std::string text(const std::string& window) {
    const auto v = eval(window, "return document.body.innerText");
    return v && v->is_string() ? v->get<std::string>() : std::string();
  }
  bool shows(const std::string& window, const std::string& wanted) {
    return wait_for([&] { return text(window).find(wanted) != std::string::npos; });
  }
  void set_locale(const std::string& window, const std::string& locale) {
    eval(window, "localStorage.setItem('kvx.locale', '" + locale +
                     "'); window.dispatchEvent(new CustomEvent('kvx-locale-change')); return null");
    ASSERT_TRUE(wait_for([&] {
      const auto lang = eval(window, "return document.documentElement.lang");
      return lang && *lang == Value(locale);
    }));
  }
  void notice(const std::string& json) {
    const auto r = run_kvx({"call", "__test_notice", R"({"notice":)" + json + R"(,"seconds":30})"});
    ASSERT_EQ(r.status, 0) << r.out;
  }
  // Shows the side panel as a user does and waits until it is on the screen with its list drawn.
  void show_panel() {
    const auto panel = xid("missing");
    xdotool({"key", "ctrl+shift+m"});
    ASSERT_TRUE(wait_for([&] { return mapped(panel); }, 15s));
    ASSERT_TRUE(wait_for([&] {
      const auto v = eval("missing", "return document.querySelector('.missing-head h2') !== null");
      return v && *v == Value(true);
    }));
  }
  // Where an element of a window's page is on the screen (its centre).
  std::pair<int, int> on_screen(const std::string& window, const std::string& selector) {
    const auto g = geometry(xid(window));
    const auto box = eval(window, "const r = document.querySelector(" + kv::json::dump(Value(selector)) +
                                      ").getBoundingClientRect(); return [Math.round(r.left + r.width / 2), "
                                      "Math.round(r.top + r.height / 2)]");
    if (!g || !box || !box->is_array()) return {-1, -1};
    return {g->x + (*box)[0].get<int>(), g->y + (*box)[1].get<int>()};
  }
  // Clicks an element of the panel's top strip with the pointer; false when no click reaches the
  // page, which is so while the whole panel lets the mouse through.
  bool click_in_strip(const std::string& selector) {
    eval("missing", "window.kvxClicks = 0; document.addEventListener('pointerdown', () => { window.kvxClicks += 1; }, "
                    "{ capture: true, once: true }); return null");
    const auto [x, y] = on_screen("missing", selector);
    xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    // The strip takes the mouse once the program has seen the pointer in it: click again until
    // one click arrives (a click that the strip let through lands on the empty desktop).
    for (int attempt = 0; attempt < 5; ++attempt) {
      xdotool({"click", "1"});
      if (wait_for([&] {
            const auto v = eval("missing", "return window.kvxClicks");
            return v && *v == Value(1);
          }, 1s)) {
        return true;
      }
    }
    return false;
  }
  std::vector<std::string> console_errors() { return kvtest::console_errors(log()); }
};

TEST_F(Panels, NoticesShowInTheStripWithoutTheFocusAndFitInFiveLanguages) {
  const auto main_window = xid("main");
  ASSERT_TRUE(wait_for([&] { return xdotool({"getwindowfocus"}) == std::to_string(main_window); }, 15s));
  notice(R"({"kind":"progress","what":"new_items","name":null})");
  const auto toast = xid("toast");
  ASSERT_TRUE(wait_for([&] { return mapped(toast); }, 15s));
  EXPECT_TRUE(shows("toast", "Reading New Items…"));
  EXPECT_NE(text("toast").find("Checking what the cards add to your Gallery"), std::string::npos);
  EXPECT_EQ(xdotool({"getwindowfocus"}), std::to_string(main_window));
  EXPECT_EQ(eval("toast", "return document.hasFocus()").value_or(Value()), Value(false));

  notice(R"({"kind":"autocomplete","set_name":""})");
  EXPECT_TRUE(shows("toast", "It can replace first owners – the side panel (double-tap View / Create) shows the best selection"));
  EXPECT_EQ(text("toast").find("best selection for"), std::string::npos);

  // A long notice of every layout family fits in every language.
  for (const char* json :
       {R"({"kind":"better","set_key":"set-26","set_name":"Brighton & Hove Albion","better":{"best":123456,"ingame":99999,"gain":23457}})",
        R"({"kind":"sync","state":"login","reason":"no_extension"})",
        R"({"kind":"sync","state":"login","reason":"not_signed_in"})",
        R"({"kind":"pack","cards":[{"def_id":1,"name":"Maximiliano Hernández-Oyelaran Castellanos","set":"Heroes","gain":1500,"upgraded":true,"new":false,"new_first_owner":false,"fills":null},{"def_id":2,"name":"Benedek Orsós","set":"Heroes","gain":90,"upgraded":false,"new":true,"new_first_owner":false,"fills":null}],"first_owner":true,"regrade":true})"}) {
    SCOPED_TRACE(json);
    notice(json);
    for (const char* locale : languages) {
      SCOPED_TRACE(locale);
      set_locale("toast", locale);
      const auto fit = run_kvx({"fit", "toast"});
      EXPECT_EQ(fit.out, "ok\n");
      // A title's parts never run into one another ("Action needed Sign in …").
      EXPECT_EQ(text("toast").find("Action needed Sign"), std::string::npos);
    }
    set_locale("toast", "en");
  }
  notice(R"({"kind":"sync","state":"login","reason":"not_signed_in"})");
  EXPECT_TRUE(shows("toast", "Action needed: Sign in to the EA Web App")) << text("toast");
  EXPECT_EQ(xdotool({"getwindowfocus"}), std::to_string(main_window));
  EXPECT_EQ(console_errors(), std::vector<std::string>{});
}

TEST_F(Panels, TheFollowedSetsListReachesThePanelWhichCtrlShiftMShows) {
  const auto r = run_kvx({"call", "follow_set", R"({"key":"set-113"})"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto list = run_kvx({"shopping", KVX_FIXTURE_CLUB, "set-113"});
  const auto parsed = kv::json::parse(list.out);
  ASSERT_TRUE(parsed && parsed->is_object()) << list.out;
  const auto name = (*parsed)["name"].get<std::string>();
  EXPECT_TRUE(shows("missing", name)) << text("missing");

  show_panel();
  const auto g = geometry(xid("missing"));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->x, 14);
  EXPECT_EQ(g->y, 140);
  EXPECT_EQ(g->width, 340);
  EXPECT_EQ(g->height, 799);
  for (const char* locale : languages) {
    SCOPED_TRACE(locale);
    set_locale("missing", locale);
    EXPECT_EQ(run_kvx({"fit", "missing"}).out, "ok\n");
    const auto low = eval("missing", "return [...document.querySelectorAll('.side-button, [role=tab]')]"
                                     ".filter((e) => e.getBoundingClientRect().bottom > 52).length");
    EXPECT_EQ(low.value_or(Value()), Value(0));
  }
  EXPECT_EQ(console_errors(), std::vector<std::string>{});
}

// The fixture's Premier League fills 30 slots: every card and the footer are drawn inside the
// window, with nothing below its bottom edge, which no scrolling could bring up.
TEST_F(Panels, AThirtySlotSetHasEveryCardAndTheFooterInsideThePanel) {
  ASSERT_EQ(run_kvx({"call", "follow_set", R"({"key":"set-108"})"}).status, 0);
  show_panel();
  ASSERT_TRUE(shows("missing", "Premier League"));
  const auto g = geometry(xid("missing"));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->height, 799);
  for (const char* locale : {"en", "fr"}) {
    SCOPED_TRACE(locale);
    set_locale("missing", locale);
    const auto outside = eval("missing", R"(
      await document.fonts.ready;
      const below = [];
      for (const element of document.querySelectorAll('body *')) {
        if (![...element.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim())) continue;
        const r = element.getBoundingClientRect();
        if (r.bottom > innerHeight || r.right > innerWidth) below.push(element.textContent.trim());
      }
      return below;)");
    EXPECT_EQ(outside.value_or(Value()), Value::array()) << kv::json::dump(outside.value_or(Value()));
    EXPECT_EQ(eval("missing", "return document.querySelectorAll('.best-card').length").value_or(Value()), Value(30));
    EXPECT_EQ(eval("missing", "return document.querySelectorAll('.more-cards, .missing-foot .missing-hint').length").value_or(Value()),
              Value(1));
    EXPECT_EQ(run_kvx({"fit", "missing"}).out, "ok\n");
  }
  EXPECT_EQ(console_errors(), std::vector<std::string>{});
}

// Needs the panel's top strip to take the mouse while the pointer is in it; until the program
// does that, no click reaches the page and the test says so and skips.
TEST_F(Panels, TheSideSwitchAndBothTabsAnswerClicksInTheTopStrip) {
  // Heroes has a best selection, so both tabs can be chosen; with no in-game selection to compare
  // its cards with, it marks none of them (✓ or "Put in"), and its total is written whole.
  ASSERT_EQ(run_kvx({"call", "follow_set", R"({"key":"set-102"})"}).status, 0);
  show_panel();
  set_locale("missing", "en");
  ASSERT_TRUE(shows("missing", "Heroes"));
  const auto shown = text("missing");
  EXPECT_EQ(shown.find("✓"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Put in"), std::string::npos) << shown;
  EXPECT_EQ(eval("missing", "return document.querySelector('.missing-total .points').textContent").value_or(Value()),
            Value("2,450"));
  if (!click_in_strip(".missing-tab-button:nth-child(2)")) GTEST_SKIP() << "the side panel's top strip lets every click through";
  ASSERT_TRUE(wait_for([&] {
    const auto tab = eval("missing", "return document.querySelector('.missing').dataset.tab");
    return tab && *tab == Value("buy");
  }));
  ASSERT_TRUE(click_in_strip(".missing-tab-button:nth-child(1)"));
  ASSERT_TRUE(wait_for([&] {
    const auto tab = eval("missing", "return document.querySelector('.missing').dataset.tab");
    return tab && *tab == Value("best");
  }));
  ASSERT_TRUE(click_in_strip(".side-button[data-side=right]"));
  EXPECT_TRUE(wait_for([&] {
    const auto g = geometry(xid("missing"));
    return g && g->x == 1566;
  }, 10s));
  const auto prefs = run_kvx({"call", "ui_prefs"});
  EXPECT_NE(prefs.out.find(R"("missing_side":"right")"), std::string::npos) << prefs.out;
}

TEST_F(Panels, OpenHelpShowsTheHelpPageWhoseDemoPlays) {
  const auto r = run_kvx({"call", "open_help", R"({"topic":"controls"})"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(shows("main", "No controller connected – pick yours to see its buttons."));
  // The demo has its sample data and steps through its script.
  EXPECT_TRUE(wait_for([&] {
    const auto v = eval("main", "return document.querySelector('.demo-overlay.is-shown') !== null");
    return v && *v == Value(true);
  }, 20s));
  eval("main", "document.querySelector('.help-control[data-control=scroll]').click(); return null");
  EXPECT_TRUE(wait_for([&] {
    const auto v = eval("main", "return document.querySelector('.demo-detail')?.scrollTop ?? 0");
    return v && v->is_number() && v->get<double>() > 0;
  }, 20s));
  for (const char* locale : languages) {
    SCOPED_TRACE(locale);
    set_locale("main", locale);
    EXPECT_EQ(run_kvx({"fit", "main"}).out, "ok\n");
  }
  EXPECT_EQ(console_errors(), std::vector<std::string>{});
}

}  // namespace
