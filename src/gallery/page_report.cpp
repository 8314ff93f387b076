/*
 * Writes the page report and its nested records as JSON. Each record has a `put` overload for
 * `json::Writer`, and members of record type reach the matching overload through `member`.
 * `page_report_json` turns a whole report into text, `emit_page_changed` sends that text as
 * "page-changed", and `impacts_json` builds the impacts as a `json::Value` tree instead.
 */
#include "gallery/page_report.hpp"


namespace kv::gallery {

namespace {

// A missing pair is written as null and a present one as a two-element array; (3,5) becomes [3,5].
void put_pair(json::Writer& w, const std::optional<store::U32Pair>& pair) {
  if (!pair) {
    w.null();
    return;
  }
  w.begin_array();
  w.integer(pair->first);
  w.integer(pair->second);
  w.end_array();
}

}  // namespace

void put(json::Writer& w, const Impact& x) {
  w.begin_object();
  w.member("def_id", x.def_id);
  w.member("name", x.name);
  w.member("rating", x.rating);
  w.member("new", x.new_card);
  w.member("set", x.set);
  w.member("gain", x.gain);
  w.member("first_owner", x.first_owner);
  w.member("upgraded", x.upgraded);
  w.member("new_first_owner", x.new_first_owner);
  // Written through key and put_pair, because put_pair alone chooses between null and an array.
  w.key("fills");
  put_pair(w, x.fills);
  w.end_object();
}

void put(json::Writer& w, const SwapAdvice& x) {
  w.begin_object();
  w.member("set_key", x.set_key);
  w.member("set_name", x.set_name);
  w.member("ingame_delta", x.ingame_delta);
  w.member("model_delta", x.model_delta);
  w.member("model_exact", x.model_exact);
  w.member("best", x.best);
  w.member("best_gain", x.best_gain);
  w.member("highlighted_is_best", x.highlighted_is_best);
  w.member("identified", x.identified);
  w.member("slots", x.slots);
  w.end_object();
}

void put(json::Writer& w, const BetterSelection& x) {
  w.begin_object();
  w.member("ingame", x.ingame);
  w.member("best", x.best);
  w.member("gain", x.gain);
  w.end_object();
}

void put(json::Writer& w, const FillSuggestion& x) {
  w.begin_object();
  w.member("count", x.count);
  w.member("names", x.names);
  w.member("points", x.points);
  w.end_object();
}

void put(json::Writer& w, const PageChanged& x) {
  w.begin_object();
  w.member("kind", x.kind);
  w.member("set_key", x.set_key);
  w.member("set_name", x.set_name);
  w.member("verified", x.verified);
  w.member("cards_read", x.cards_read);
  w.member("facts_changed", x.facts_changed);
  w.member("identified", x.identified);
  w.member("ambiguous", x.ambiguous);
  // Absent parts are left out rather than written as null.
  if (x.advice) w.member("advice", *x.advice);
  if (!x.impacts.empty()) w.member("impacts", x.impacts);
  if (x.better) w.member("better", *x.better);
  if (x.fill) w.member("fill", *x.fill);
  w.end_object();
}

std::string page_report_json(const PageChanged& report) { return json::to_string(report); }

json::Value impacts_json(const std::vector<Impact>& impacts) {
  // opt turns an absent optional into JSON null; rating and fills become null when absent, under
  // the same member names as put for Impact.
  const auto opt = [](const auto& v) { return v ? json::Value(*v) : json::Value(nullptr); };
  json::Value out = json::Value::array();
  for (const auto& x : impacts) {
    json::Value v = json::Value::object();
    v["def_id"] = x.def_id;
    v["name"] = x.name;
    v["rating"] = opt(x.rating);
    v["new"] = x.new_card;
    v["set"] = x.set;
    v["gain"] = x.gain;
    v["first_owner"] = x.first_owner;
    v["upgraded"] = x.upgraded;
    v["new_first_owner"] = x.new_first_owner;
    v["fills"] = x.fills ? json::Value::array({x.fills->first, x.fills->second}) : json::Value(nullptr);
    out.push_back(std::move(v));
  }
  return out;
}

void emit_page_changed(AppHandle& app, const PageChanged& report) { app.emit("page-changed", page_report_json(report)); }

}  // namespace kv::gallery
