// The overlay view in the real program over the fixture club, under openbox and xcompmgr: shown by
// Ctrl+Shift+F, driven by its keys, the mouse and `kvx emit`, and checked from outside with
// `kvx call __test_eval`, `kvx fit`, `kvx shot`, xwininfo and `kvx events`.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "support/console_errors.hpp"
#include "support/desktop_session.hpp"
#include "support/event_log.hpp"
#include "support/process.hpp"
#include "support/run.hpp"

namespace {

using kv::json::Value;
using kvtest::geometry;
using kvtest::run_kvx;
using kvtest::slurp;
using kvtest::wait_for;
using kvtest::xdotool;
using namespace std::chrono_literals;

class Overlay : public kvtest::CompositedDesktopSession {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(data());
    std::filesystem::copy_file(KVX_FIXTURE_CLUB "/snapshot.json", data() / "snapshot.json");
    start();
    wait_ready("overlay");
    window = xid("overlay");
    ASSERT_NE(window, 0u);
  }

  bool mapped() { return kvtest::mapped(window); }
  // Shows the overlay with the shortcut, as a user does, and waits for its page to draw.
  void show(const std::string& drawn = "document.querySelector('.overlay-header') !== null") {
    xdotool({"key", "ctrl+shift+f"});
    ASSERT_TRUE(wait_for([&] { return mapped(); }, 10s));
    ASSERT_TRUE(wait_for([&] { return page("return " + drawn) == Value(true); }));
  }
  // A script's answer in the overlay's page (null when the call failed).
  Value page(const std::string& script) {
    auto r = eval("overlay", script);
    return r ? *r : Value();
  }
  std::string text(const std::string& script) {
    const auto v = page(script);
    return v.is_string() ? v.get<std::string>() : std::string();
  }
  std::vector<std::string> console_errors() { return kvtest::console_errors(log()); }

  std::uint64_t window = 0;
};

// The shown categories of `kvx overview` over the fixture club, in order, as (key, name) with
// their shown sets' keys: a set shows when it has cards the club could hold or is not tracked,
// a category when one of its sets shows.
struct ShownCategory {
  std::string key;
  std::string name;
  std::vector<std::string> sets;
};
std::vector<ShownCategory> shown_categories(const std::filesystem::path& data) {
  const auto r = run_kvx({"overview", data.string()});
  const auto overview = kv::json::parse(r.out);
  std::vector<ShownCategory> out;
  if (!overview || !overview->is_array()) return out;
  for (const auto& category : *overview) {
    ShownCategory shown{category["key"].get<std::string>(), category["name"].get<std::string>(), {}};
    for (const auto& set : category["sets"])
      if (set["total"].get<double>() > 0 || !set["tracked"].get<bool>()) shown.sets.push_back(set["key"].get<std::string>());
    if (!shown.sets.empty()) out.push_back(std::move(shown));
  }
  return out;
}

// Where the window's element `selector` is on the screen (its centre), from xwininfo and the page.
std::pair<int, int> on_screen(Overlay& t, std::uint64_t window, const std::string& selector) {
  const auto g = geometry(window);
  const auto box = t.eval("overlay", "const r = document.querySelector(" + kv::json::dump(Value(selector)) +
                                         ").getBoundingClientRect(); return [Math.round(r.left + r.width / 2), "
                                         "Math.round(r.top + r.height / 2)]");
  if (!g || !box || !box->is_array()) return {-1, -1};
  return {g->x + (*box)[0].get<int>(), g->y + (*box)[1].get<int>()};
}

TEST_F(Overlay, TheShortcutShowsItVisibleAndFocusedAndHidesItHidden) {
  show();
  EXPECT_EQ(text("return document.visibilityState"), "visible");
  EXPECT_TRUE(wait_for([&] { return page("return document.hasFocus()") == Value(true); }));
  xdotool({"key", "ctrl+shift+f"});
  ASSERT_TRUE(wait_for([&] { return !mapped(); }, 10s));
  EXPECT_TRUE(wait_for([&] { return text("return document.visibilityState") == "hidden"; }));
  EXPECT_EQ(console_errors(), std::vector<std::string>{});
}

TEST_F(Overlay, VanishMakesThePageTransparentAtOnce) {
  show();
  const auto opacity = [&] { return text("return getComputedStyle(document.body).opacity"); };
  EXPECT_EQ(run_kvx({"emit", "overlay-vanish", "true", "--window", "overlay"}).out, "sent\n");
  EXPECT_TRUE(wait_for([&] { return opacity() == "0"; }));
  run_kvx({"emit", "overlay-vanish", "false", "--window", "overlay"});
  EXPECT_TRUE(wait_for([&] { return opacity() == "1"; }));
  run_kvx({"emit", "overlay-passive", "true", "--window", "overlay"});
  EXPECT_TRUE(wait_for([&] { return page("return document.querySelector('.recording-pill') !== null") == Value(true); }));
}

TEST_F(Overlay, DraggingTheBrandMovesThePanel) {
  show();
  ASSERT_TRUE(eval("overlay", "document.addEventListener('pointerdown', () => { window.presses = (window.presses ?? 0) + 1; }, true); return null"));
  const auto before = *geometry(window);
  const auto [x, y] = on_screen(*this, window, ".overlay-brand .product");
  ASSERT_GT(x, 0);
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  xdotool({"mousedown", "1"});
  ASSERT_TRUE(wait_for([&] { return page("return window.presses ?? 0") == Value(1); }));
  // The window manager follows the pointer once the host has started the move: step on until it does.
  int step = 0;
  EXPECT_TRUE(wait_for([&] {
    step = std::min(step + 1, 8);
    xdotool({"mousemove", std::to_string(x + 20 * step), std::to_string(y + 12 * step)});
    const auto g = geometry(window);
    return g && g->x - before.x >= 100 && g->y - before.y >= 60;
  }, 10s)) << before.x << "," << before.y << " -> " << geometry(window)->x << "," << geometry(window)->y;
  xdotool({"mouseup", "1"});
}

TEST_F(Overlay, FitsEveryModeInFiveLanguagesAndTheShotIsTheWindowsSize) {
  show();
  for (const char* mode : {"panel", "half", "full"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(call("set_overlay_mode", {{"mode", mode}}));
    ASSERT_TRUE(wait_for([&] {
      const auto g = geometry(window);
      const auto size = page("return [innerWidth, innerHeight]");
      return g && size.is_array() && size[0] == g->width && size[1] == g->height;
    }));
    for (const char* locale : {"en", "es", "fr", "de", "da"}) {
      SCOPED_TRACE(locale);
      page(std::string("localStorage.setItem('kvx.locale', '") + locale +
           "'); window.dispatchEvent(new CustomEvent('kvx-locale-change')); return null");
      ASSERT_TRUE(wait_for([&] { return text("return document.documentElement.lang") == locale; }));
      const auto fit = run_kvx({"fit", "overlay"});
      EXPECT_EQ(fit.out, "ok\n");
      EXPECT_EQ(fit.status, 0);
    }
    const auto g = *geometry(window);
    const auto file = dir / (std::string("overlay-") + mode + ".png");
    EXPECT_EQ(run_kvx({"shot", "overlay", file.string()}).out, std::to_string(g.width) + "x" + std::to_string(g.height) + "\n");
    EXPECT_TRUE(slurp(file).starts_with("\x89PNG\r\n\x1a\n"));
  }
  EXPECT_EQ(console_errors(), std::vector<std::string>{});
}

// The view's state as the checks below read it: the selected tab, the set on show, the zone and
// what is focused, open or scrolled.
constexpr const char* selected_tab = "return document.querySelector('[role=tab][aria-selected=true]').textContent";
constexpr const char* active_set = "return document.querySelector('.set-row.is-active').dataset.setKey";
constexpr const char* detail_title = "return document.querySelector('.detail-title h2').textContent";
constexpr const char* zone = "return document.querySelector('.overlay').dataset.zone";
constexpr const char* focused_card = "return document.querySelector('.detail-area .is-focused')?.dataset.focusKey ?? null";
constexpr const char* info_open = "return document.querySelector('.card-info') !== null";
constexpr const char* menu_open = "return document.querySelector('.card-menu') !== null";

TEST_F(Overlay, TheShortcutAndThePadWalkTheCategoriesTheCoreComputes) {
  const auto shown = shown_categories(data());
  ASSERT_GE(shown.size(), 2u);
  show();
  // Shown on the first shown category and its first shown set. The English names of the
  // categories the view names itself (Rarities, Leagues) are the fixture's own.
  EXPECT_TRUE(wait_for([&] { return text(selected_tab) == shown[0].name; })) << text(selected_tab);
  EXPECT_EQ(text(active_set), shown[0].sets[0]);
  EXPECT_EQ(run_kvx({"emit", "pad", R"("next_category")", "--window", "overlay"}).out, "sent\n");
  EXPECT_TRUE(wait_for([&] { return text(selected_tab) == shown[1].name; })) << text(selected_tab);
  EXPECT_EQ(text(active_set), shown[1].sets[0]);
  EXPECT_EQ(console_errors(), std::vector<std::string>{});
}

TEST_F(Overlay, PadScrollMovesTheDetailByTheSquareOfTheStick) {
  show();
  // The heaviest fixture set (30 cards) scrolls in the panel.
  page("[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === 'Leagues').click(); return null");
  ASSERT_TRUE(wait_for([&] { return text(detail_title) == "Premier League"; })) << text(detail_title);
  const auto scroll_top = [&] { return page("return document.querySelector('.detail-area').scrollTop"); };
  page("document.querySelector('.detail-area').scrollTop = 100; return null");
  ASSERT_TRUE(wait_for([&] { return scroll_top() == Value(100); })) << kv::json::dump(scroll_top());
  // WebKitGTK keeps scroll offsets on whole device pixels: within half a pixel of the step.
  struct Case {
    const char* value;
    double step;
  };
  for (const Case c : {Case{"0.5", -7.5}, Case{"-1", 30}}) {
    SCOPED_TRACE(c.value);
    const double from = scroll_top().get<double>();
    EXPECT_EQ(run_kvx({"emit", "pad-scroll", c.value, "--window", "overlay"}).out, "sent\n");
    EXPECT_TRUE(wait_for([&] {
      const auto top = scroll_top();
      return top.is_number() && std::abs(top.get<double>() - from - c.step) <= 0.5;
    })) << from << " -> " << kv::json::dump(scroll_top());
  }
}

TEST_F(Overlay, FocusSetShowsTheSetAndFollowsIt) {
  kvtest::EventLog events(dir / "events.txt");
  ASSERT_TRUE(events.start());
  show();
  // Ligue 1 McDonald's: in the Leagues tab, not followed yet.
  EXPECT_EQ(run_kvx({"emit", "focus-set", R"("set-111")"}).out, "sent\n");
  EXPECT_TRUE(wait_for([&] { return text(active_set) == "set-111"; })) << text(active_set);
  EXPECT_EQ(text(detail_title), "Ligue 1 McDonald's");
  EXPECT_EQ(text(selected_tab), "Leagues");
  EXPECT_EQ(events.payloads("missing-set"), std::vector<std::string>{R"("set-111")"});
}

TEST_F(Overlay, KeysWalkTabsSetsAndCardsAndOpenCardInfo) {
  const auto shown = shown_categories(data());
  ASSERT_GE(shown.size(), 2u);
  ASSERT_GE(shown[0].sets.size(), 2u);
  show();
  ASSERT_TRUE(wait_for([&] { return page("return document.hasFocus()") == Value(true); }));
  const auto after_key = [&](const char* key, const char* script, const std::string& want) {
    SCOPED_TRACE(key);
    xdotool({"key", key});
    EXPECT_TRUE(wait_for([&] { return text(script) == want; })) << text(script);
  };
  after_key("e", selected_tab, shown[1].name);
  after_key("q", selected_tab, shown[0].name);
  after_key("Down", active_set, shown[0].sets[1]);
  after_key("Up", active_set, shown[0].sets[0]);
  // Enter moves into the detail's cards, on its first card; Right walks on along the row.
  after_key("Return", zone, "cards");
  const std::string first = text(focused_card);
  EXPECT_TRUE(first.starts_with("l:")) << first;
  xdotool({"key", "Right"});
  EXPECT_TRUE(wait_for([&] { return !text(focused_card).empty() && text(focused_card) != first; })) << text(focused_card);
  xdotool({"key", "Left"});
  EXPECT_TRUE(wait_for([&] { return text(focused_card) == first; })) << text(focused_card);
  // i opens the focused card's info, Escape closes it, Enter opens its menu, Escape closes that.
  xdotool({"key", "i"});
  EXPECT_TRUE(wait_for([&] { return page(info_open) == Value(true); }));
  xdotool({"key", "Escape"});
  EXPECT_TRUE(wait_for([&] { return page(info_open) == Value(false); }));
  xdotool({"key", "Return"});
  EXPECT_TRUE(wait_for([&] { return page(menu_open) == Value(true); }));
  xdotool({"key", "Escape"});
  EXPECT_TRUE(wait_for([&] { return page(menu_open) == Value(false); }));
  // Escape in the cards goes back to the list.
  after_key("Escape", zone, "list");
  EXPECT_EQ(console_errors(), std::vector<std::string>{});
}

TEST_F(Overlay, ARightClickOnACardOpensItsInfo) {
  show();
  constexpr const char* card = ".detail-area .mini-card:not(.is-empty)";
  // The lineup lies below the detail's first screen: brought into view first.
  ASSERT_TRUE(wait_for([&] { return page(std::string("return document.querySelector('") + card + "') !== null") == Value(true); }));
  page(std::string("document.querySelector('") + card + "').scrollIntoView({ block: 'center' }); return null");
  const auto [x, y] = on_screen(*this, window, card);
  ASSERT_GT(x, 0);
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  xdotool({"click", "3"});
  EXPECT_TRUE(wait_for([&] { return page(info_open) == Value(true); }));
  EXPECT_EQ(page(menu_open), Value(false));
  EXPECT_EQ(console_errors(), std::vector<std::string>{});
}

}  // namespace
