/*
 * Checks that page reports turn into fixed JSON text and that emitting one sends that same text as
 * an event. The base members are always written. The better, fill, impacts and advice sections
 * appear only when set. Unset inner values come out as null, and 64-bit ids keep every digit. The
 * emit check goes through a fake app in a temporary folder and reads back the one "page-changed"
 * event it recorded.
 */
#include <gtest/gtest.h>

#include "gallery/page_report.hpp"
#include "platform/fake/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kv;
using gallery::PageChanged;

TEST(PageReportJson, EdgeCases) {
  struct Case {
    const char* what;
    PageChanged report;
    const char* json;
  };
  // 2^60 + 1 is 1152921504606846977, the digits the impacts case expects; a double would drop the
  // final +1.
  const u64 big = (u64{1} << 60) + 1;  // ids above 2^53 stay exact
  // The summary case sets no optional section, so its text ends after "ambiguous". A fill with no
  // points writes "points":null, and a better selection with gain 0 is still written whole.
  const std::vector<Case> cases = {
      {"summary", {.kind = "summary", .verified = true},
       R"({"kind":"summary","set_key":"","set_name":"","verified":true,"cards_read":0,"facts_changed":0,"identified":0,"ambiguous":0})"},
      {"better of gain 0, fill without points",
       {.kind = "set", .set_key = "set-1", .set_name = "S", .better = gallery::BetterSelection{5, 5, 0},
        .fill = gallery::FillSuggestion{3, {}, std::nullopt}},
       R"({"kind":"set","set_key":"set-1","set_name":"S","verified":false,"cards_read":0,"facts_changed":0,"identified":0,"ambiguous":0,"better":{"ingame":5,"best":5,"gain":0},"fill":{"count":3,"names":[],"points":null}})"},
      {"impacts",
       {.kind = "cards", .set_name = "pack", .impacts = {gallery::Impact{.def_id = big, .name = "N"},
                                                         gallery::Impact{.def_id = 2, .rating = 90, .fills = store::U32Pair{3, 5}}}},
       R"({"kind":"cards","set_key":"","set_name":"pack","verified":false,"cards_read":0,"facts_changed":0,"identified":0,"ambiguous":0,"impacts":[{"def_id":1152921504606846977,"name":"N","rating":null,"new":false,"set":"","gain":0,"first_owner":false,"upgraded":false,"new_first_owner":false,"fills":null},{"def_id":2,"name":"","rating":90,"new":false,"set":"","gain":0,"first_owner":false,"upgraded":false,"new_first_owner":false,"fills":[3,5]}]})"},
      {"advice",
       {.kind = "swap", .advice = gallery::SwapAdvice{.set_key = "k", .ingame_delta = -4, .best_gain = 2}},
       R"({"kind":"swap","set_key":"","set_name":"","verified":false,"cards_read":0,"facts_changed":0,"identified":0,"ambiguous":0,"advice":{"set_key":"k","set_name":"","ingame_delta":-4,"model_delta":null,"model_exact":false,"best":null,"best_gain":2,"highlighted_is_best":false,"identified":0,"slots":0}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The match is on the whole string, so member order and the absence of spaces are part of what
    // is checked.
    EXPECT_EQ(gallery::page_report_json(c.report), c.json);
  }
  // impacts_json on its own must keep the same exact id, not only the full report.
  EXPECT_EQ(json::dump(gallery::impacts_json(cases[2].report.impacts)[0]["def_id"]), "1152921504606846977");

  kvtest::TempDir dir;
  fake::FakeApp app(dir.path());
  gallery::emit_page_changed(app, cases[0].report);
  // ASSERT stops the test here if no event arrived, before [0] below indexes an empty list.
  ASSERT_EQ(app.events_named("page-changed").size(), 1u);
  EXPECT_EQ(app.events_named("page-changed")[0].payload, cases[0].json);
}

}  // namespace
