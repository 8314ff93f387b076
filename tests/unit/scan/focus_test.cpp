/*
 * Checks the focus reader, which reads a Gallery set page and follows the set its title names.
 * match_set_title picks a set from a sets file. It prefers the longest name contained in the
 * title, then the shortest name that the cut-off title begins, then a name whose words all appear.
 * The fixture wires a fake app, a fake desktop with a hidden "overlay" window, a followed-set
 * holder and a store into FocusDeps. The tests expect a missing-set event only when the followed
 * set changes, focus-set only while the overlay shows, and one reader at a time.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "scan/focus.hpp"
#include "support/temp_dir.hpp"
#include "unit/scan/reader_pages.hpp"

namespace kv::scan {
namespace {

using namespace kvtest;

// Keys are "set-" plus the position, so set-0 is the first name given.
gallery_sets::SetsFile sets_named(std::vector<std::string> names) {
  gallery_sets::SetsFile db;
  for (std::size_t i = 0; i < names.size(); ++i) {
    gallery_sets::SetDef set;
    set.key = "set-" + std::to_string(i);
    set.name = std::move(names[i]);
    db.sets.push_back(std::move(set));
  }
  return db;
}

TEST(MatchSetTitle, ContainedNamesThenCutTitlesThenWords) {
  const auto db = sets_named({"Icons", "Premier League", "Premier League Icons", "Ligue Stars", "Serie Stars",
                              "Real Madrid Women", "Real Madrid", "Bundesliga Heroes", "Ab", "Ligue 1 Legends"});
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Premier League Icons", "Premier League Icons"},  // the longest contained name
      {"PREMIER LEAGUE ICONS >", "Premier League Icons"},
      {"Ligue Stars and Serie Stars", "Serie Stars"},  // equal lengths: the later set
      {"Real Madr", "Real Madrid"},                    // cut short: the shortest name it begins
      {"Real Madrid W", "Real Madrid"},                 // contained beats cut short
      {"Bunde", std::nullopt},                          // five letters are too few to be cut short
      {"Heroes - Bundesliga", "Bundesliga Heroes"},     // every word of the set's name
      {"Ab", std::nullopt},
      {"", std::nullopt},
      {"Legends / Ligue 1", "Ligue 1 Legends"},
  };
  for (const auto& [title, expected] : cases) {
    const auto set = match_set_title(title, db);
    EXPECT_EQ(set ? std::optional(set->name) : std::nullopt, expected) << title;
  }
  // The one-argument call searches the embedded database, where Arsenal is set-30.
  EXPECT_EQ(match_set_title("Arsenal")->key, "set-30") << "the embedded database";
}

class FocusReader : public ::testing::Test {
 protected:
  FocusReader() {
    platform::WindowConfig overlay;
    // The overlay starts hidden; tests that want focus-set events call show_window first.
    overlay.label = "overlay";
    overlay.visible = false;
    (void)desktop_.create_window(overlay);
  }
  FocusDeps deps() { return FocusDeps{app_, followed_, store_, desktop_}; }
  // The events as "name payload".
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : app_.events()) out.push_back(e.name + " " + e.payload);
    return out;
  }
  // A set page with this title, read by a fake engine.
  void read(const std::string& title, std::string keywords = "Gallery Base Grade",
            std::optional<std::string> frame_error = std::nullopt) {
    // The keyword line and the title line together are the words the fake engine returns for the
    // page.
    auto words = line(keywords, 100, 60);
    add(words, line(title, 1420, 216, 30));
    FakeEngines engines({}, words);
    // The frame source returns the given error or a page-sized frame with no pixels; the fake
    // engine supplies the words.
    read_focus_set(deps(), [&]() -> std::expected<CapturedFrame, std::string> {
      if (frame_error) return std::unexpected(*frame_error);
      return CapturedFrame{page_width, page_height, {}};
    });
  }

  TempDir dir_;
  fake::FakeApp app_{dir_.path()};
  fake::FakeDesktop desktop_;
  gallery::FollowedSet followed_;
  store::StoreHandle store_ = store::make_store_handle(store::Store{});
};

TEST_F(FocusReader, FollowsTheSetAndFocusesItWhenTheOverlayShows) {
  desktop_.show_window("overlay");
  read("Arsenal");
  // The set was not followed, so missing-set comes first, then focus-set for the visible overlay;
  // both the holder and the store's record now hold set-30.
  EXPECT_EQ(events(), (std::vector<std::string>{"missing-set \"set-30\"", "focus-set \"set-30\""}));
  EXPECT_EQ(followed_.get(), "set-30");
  EXPECT_EQ(store_->lock()->followed_set, "set-30");

  // clear empties the recorded events so the second read's events stand alone.
  app_.clear();
  read("Arsenal", "Gallery Complete");
  EXPECT_EQ(events(), std::vector<std::string>{"focus-set \"set-30\""}) << "already followed";
}

TEST_F(FocusReader, WithTheOverlayHiddenOnlyTheSidePanelFollows) {
  read("Chelsea", "Gallery Confirm");
  EXPECT_EQ(events(), std::vector<std::string>{"missing-set \"set-94\""});
}

TEST_F(FocusReader, AnyFailureLeavesEverythingAsItWas) {
  desktop_.show_window("overlay");
  followed_.set("set-94");
  // The first read fails on the frame itself; the rest get a frame but fail on the page's words.
  read("Arsenal", "Gallery Base Grade", "wgc:no frame");
  read("Arsenal", "Base Grade");      // not the Gallery
  read("Arsenal", "Gallery Grade");   // no set page
  read("", "Gallery Base Grade");     // no title
  read("Zzzzzz Qqq", "Gallery Base Grade");
  read("Arsenal", "Gallery Swap");    // a swap page without a card grid, and no set page
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(followed_.get(), "set-94");
  {
    FakeEngines engines;
    engines.fake().fail_recognize("recognition failed");
    // A recognition failure from the engine also ends the read without events.
    read_focus_set(deps(), [] { return std::expected<CapturedFrame, std::string>(CapturedFrame{16, 9, {}}); });
  }
  EXPECT_TRUE(events().empty());
}

TEST_F(FocusReader, SetMissingSetAnnouncesOnlyAChange) {
  set_missing_set(deps(), "set-30");
  set_missing_set(deps(), "set-30");
  // Only the store's copy is cleared: the next call writes it back without an event, since the
  // holder still has set-30.
  store_->lock()->followed_set.reset();
  set_missing_set(deps(), "set-30");
  EXPECT_EQ(store_->lock()->followed_set, "set-30") << "the record's copy is always written";
  // A different key is a change, so its event follows.
  set_missing_set(deps(), "set-94");
  EXPECT_EQ(events(), (std::vector<std::string>{"missing-set \"set-30\"", "missing-set \"set-94\""}));
}

TEST_F(FocusReader, OneReaderAtATime) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> finished;
  auto done = finished.get_future();
  FakeEngines engines;
  // The first reader blocks inside its frame source until released, holding the one-reader mark
  // meanwhile.
  ASSERT_TRUE(spawn_focus_reader(deps(), [released, &finished]() -> std::expected<CapturedFrame, std::string> {
    released.wait();
    finished.set_value();
    return std::unexpected(std::string("no frame"));
  }));
  EXPECT_FALSE(spawn_focus_reader(deps(), [] { return std::expected<CapturedFrame, std::string>(CapturedFrame{}); }))
      << "a start while one runs returns at once";
  release.set_value();
  // Waiting on done proves the frame source has run; the mark may still be set briefly, hence the
  // retry loop.
  done.wait();
  // The reader clears its mark right after its frame source answers.
  while (!spawn_focus_reader(deps(), [] { return std::expected<CapturedFrame, std::string>(std::unexpected("none")); }))
    std::this_thread::yield();
}

}  // namespace
}  // namespace kv::scan
