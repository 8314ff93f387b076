/*
 * Builds the JSON notices shown around a page read and keeps repeats from reaching the application
 * handle. Before a read is applied, notices_before_apply may show the auto-complete notice and a
 * sticky progress notice, deduplicated by its JSON text in progress_times. After applying,
 * notices_after_apply picks a notice from the report and checks it against notice_times under the
 * kind:set-key key through notice_is_new. impacts_repeat and last_purchase_notice_at keep a pack's
 * cards, and a grid after a coin-confirmed purchase, from being announced twice within 60 s.
 */
#include "tracking/read_notices.hpp"

#include <algorithm>

#include "scan/focus.hpp"

namespace kv::tracking {

namespace {

namespace r = scan::reads;

// The elapsed time is truncated to whole seconds before the strict comparison: with the 180 s
// window, 179.9 s is within (179 < 180) and 180.0 s is not.
bool within(MonoTime since, MonoTime now, std::chrono::seconds window) {
  return std::chrono::duration_cast<std::chrono::seconds>(now - since) < window;
}

// Entries that can no longer hold a notice back leave the maps, so they stay as small as the
// notices of the last three minutes.
template <class Map, class TimeOf>
void drop_old(Map& map, MonoTime now, TimeOf time_of) {
  // time_of maps a map value to its time, so one helper serves NoticeTimes (the pair's second) and
  // ProgressTimes (the time itself).
  std::erase_if(map, [&](const auto& entry) { return !within(time_of(entry.second), now, notice_repeat_window); });
}

// Every notice starts as an object holding only its "kind"; callers add the other fields.
json::Value notice(std::string_view kind) {
  json::Value v = json::Value::object();
  v["kind"] = kind;
  return v;
}

// An absent value becomes JSON null, so the field is still present in the notice.
json::Value opt_value(const std::optional<u64>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

// The progress notice of a first read, or none for pages that get none.
std::optional<json::Value> progress_notice(const scan::ScreenRead& read) {
  // Set, pending and swap pages get a progress notice only when their title matches a known set;
  // the notice carries the matched set's name, not the raw title.
  const auto titled = [](std::string_view what, const std::string& title) -> std::optional<json::Value> {
    const auto set = scan::match_set_title(title);
    if (!set) return std::nullopt;
    json::Value v = notice("progress");
    v["what"] = what;
    v["name"] = set->name;
    return v;
  };
  if (const auto* set = std::get_if<r::Set>(&read)) return titled("set", set->name);
  if (const auto* pending = std::get_if<r::Pending>(&read)) return titled("set", pending->name);
  if (const auto* swap = std::get_if<r::Swap>(&read)) return titled("swap", swap->name);
  // Of the card grids, only pack and bought sources get a progress notice, and its name is null.
  if (const auto* cards = std::get_if<r::Cards>(&read); cards && (cards->source == "pack" || cards->source == "bought")) {
    json::Value v = notice("progress");
    v["what"] = "new_items";
    v["name"] = nullptr;
    return v;
  }
  if (const auto* bidding = std::get_if<r::Bidding>(&read)) {
    json::Value v = notice("progress");
    v["what"] = "bidding";
    v["name"] = bidding->card.name;
    return v;
  }
  return std::nullopt;
}

// Purchase notices pass false for both flags; the cards branch passes regrade true and whether any
// impact has a first owner.
json::Value pack_notice(const gallery::PageChanged& report, bool regrade, bool first_owner) {
  json::Value v = notice("pack");
  v["cards"] = gallery::impacts_json(report.impacts);
  v["regrade"] = regrade;
  v["first_owner"] = first_owner;
  return v;
}

}  // namespace

// Comparison is on the dumped text, so any changed field makes the notice new even inside the
// window; a repeat returns before the store, so the window counts from the first showing.
bool notice_is_new(NoticeTimes& times, const std::string& key, const json::Value& notice, MonoTime now) {
  std::string text = json::dump(notice);
  if (const auto it = times.find(key);
      it != times.end() && it->second.first == text && within(it->second.second, now, notice_repeat_window))
    return false;
  // Pruning runs before the store, so the entry just written is never dropped.
  drop_old(times, now, [](const auto& entry) { return entry.second; });
  times[key] = {std::move(text), now};
  return true;
}

json::Value names_json(std::span<const std::string> names) {
  json::Value out = json::Value::array();
  for (const auto& name : names) out.push_back(name);
  return out;
}

// For example, kind "cards" with set key "k1" gives "cards:k1".
std::string notice_key(const gallery::PageChanged& report) { return report.kind + ":" + report.set_key; }

json::Value recording_notice() { return notice("recording"); }

ProgressShown notices_before_apply(AppHandle& app, ReadNoticeState& state, const scan::ScreenRead& read,
                                   const ReadView& view, const std::string& current_set_name, MonoTime now) {
  // Shown on every in-view read of the question, including verify reads and with auto-scan off,
  // and never deduplicated.
  if (view.in_view && std::holds_alternative<r::AutoCompleteQuestion>(read)) {
    json::Value v = notice("autocomplete");
    v["set_name"] = current_set_name;
    app.show_notice(v, 8);
  }
  // A progress notice needs a first read, the game in view and auto-scan on; otherwise the result
  // reports nothing shown.
  if (!view.first_read || !view.in_view || !view.auto_scan) return {};
  const auto progress = progress_notice(read);
  if (!progress) return {};
  std::string text = json::dump(*progress);
  // Keyed by the whole text, so one set's progress shows once in 180 s while another set's shows
  // at once.
  if (const auto it = state.progress_times.find(text);
      it != state.progress_times.end() && within(it->second, now, notice_repeat_window))
    return {};
  drop_old(state.progress_times, now, [](MonoTime t) { return t; });
  state.progress_times[std::move(text)] = now;
  app.show_notice_sticky(*progress);
  // The counter is read right after showing, so apply_read can later hide this notice if the
  // counter has not moved.
  return {true, app.notice_counter()};
}

bool impacts_repeat(ReadNoticeState& state, const gallery::PageChanged& report, MonoTime now) {
  // For example, kind "cards" with def ids 12 then 7 gives "cards:12,7"; the same ids in another
  // order form another key.
  std::string key = report.kind + ":";
  for (std::size_t i = 0; i < report.impacts.size(); ++i) {
    if (i > 0) key += ',';
    key += std::to_string(report.impacts[i].def_id);
  }
  // The first report is never a repeat, because last_impacts_at is still unset.
  const bool repeat =
      key == state.last_impacts_key && state.last_impacts_at && within(*state.last_impacts_at, now, impacts_repeat_window);
  // Reports without impacts leave the memory alone, so an empty grid between two identical packs
  // does not break the repeat.
  if (!report.impacts.empty()) {
    state.last_impacts_key = std::move(key);
    state.last_impacts_at = now;
  }
  return repeat;
}

void purchase_notice(AppHandle& app, const gallery::PageChanged& report) {
  if (!report.impacts.empty()) app.show_notice(pack_notice(report, false, false), 8);
}

void notices_after_apply(AppHandle& app, ReadNoticeState& state, const gallery::PageChanged& report,
                         const ReadView& view, bool repeat, MonoTime now) {
  const std::string key = notice_key(report);
  const auto& better = report.better;
  // A positive gain takes precedence over all other notices, even on verify reads and repeats.
  if (better && better->gain > 0) {
    json::Value v = notice("better");
    v["set_key"] = report.set_key;
    v["set_name"] = report.set_name;
    v["better"] = {{"best", better->best}, {"gain", better->gain}, {"ingame", better->ingame}};
    if (notice_is_new(state.notice_times, key, v, now)) app.show_notice_sticky(v);
    return;
  }
  // A pending report whose better has no positive gain announces the in-game total as "optimized"
  // instead.
  if (better && report.kind == "pending") {
    json::Value v = notice("optimized");
    v["set_key"] = report.set_key;
    v["set_name"] = report.set_name;
    v["total"] = better->ingame;
    if (notice_is_new(state.notice_times, key, v, now)) app.show_notice_sticky(v);
    return;
  }
  // A repeated pack or purchase skips these two branches and falls through to the read notices
  // below.
  if (report.kind == "cards" && !report.impacts.empty() && !repeat) {
    const bool first_owner = std::ranges::any_of(report.impacts, &gallery::Impact::first_owner);
    app.show_notice_sticky(pack_notice(report, true, first_owner));
    return;
  }
  if (report.kind == "bought" && !report.impacts.empty() && !repeat) {
    // Stamped so that an empty grid within the next 60 s stays quiet (the grid check below).
    state.last_purchase_notice_at = now;
    app.show_notice(pack_notice(report, false, false), 8);
    return;
  }
  static constexpr std::string_view told[] = {"set", "swap", "cards", "bought", "pending"};
  // From here on, only first reads of these five kinds get a notice.
  if (!view.first_read || std::ranges::find(told, report.kind) == std::end(told)) return;
  const bool grid = report.kind == "cards" || report.kind == "bought";
  // The grid of a purchase the coins just confirmed says nothing new.
  if (grid && report.impacts.empty() && state.last_purchase_notice_at &&
      within(*state.last_purchase_notice_at, now, impacts_repeat_window))
    return;
  json::Value v;
  if (report.fill) {
    v = notice("fill");
    v["set_name"] = report.set_name;
    v["count"] = report.fill->count;
    v["names"] = names_json(report.fill->names);
    v["points"] = opt_value(report.fill->points);
    if (notice_is_new(state.notice_times, key, v, now)) app.show_notice(v, 8);
    return;
  }
  // Only the first matching case wins. "best" here means a set with a better whose gain is not
  // positive, since positive gains returned above. A pending report reaching this point has no
  // better, so it is "unclear" when unverified.
  std::string_view read_state = "read";
  if (report.kind == "swap") read_state = "swap";
  else if (grid) read_state = "nothing_new";
  else if (report.kind == "set" && better) read_state = "best";
  else if ((report.kind == "set" || report.kind == "pending") && !report.verified) read_state = "unclear";
  v = notice("read");
  v["state"] = read_state;
  v["set_name"] = report.set_name;
  v["cards"] = report.cards_read;
  v["identified"] = report.identified;
  v["total"] = better ? json::Value(better->ingame) : json::Value(nullptr);
  // Read notices are shown for 4 s, the shortest time here.
  if (notice_is_new(state.notice_times, key, v, now)) app.show_notice(v, 4);
}

}  // namespace kv::tracking
