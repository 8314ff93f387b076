/*
 * Converts UiPrefs to and from the text of ui.json and guards the run's copy in PrefsCell. Loading
 * runs read_regular_file, then read_ui_prefs, which uses json::read_text with the get overloads;
 * any failure falls back to the defaults. Saving runs the put overloads through json::pretty into
 * write_file_atomic. PrefsCell keeps written_ as the last known contents of the file so that
 * save_if_changed can skip a write; write_locked expects mutex_ to be held by its caller.
 */
#include "lib/ui_prefs.hpp"

#include "base/fs.hpp"
#include "json/pretty.hpp"

namespace kv::lib {

namespace {
constexpr const char* file_name = "ui.json";
}  // namespace

bool is_overlay_mode(std::string_view mode) { return mode == "panel" || mode == "half" || mode == "full"; }
bool is_missing_side(std::string_view side) { return side == "left" || side == "right"; }
bool is_after_play(std::string_view mode) { return mode == "off" || mode == "auto" || mode == "remind"; }

void get(const json::Value& v, PanelRect& out) {
  // The size check rejects both [1,2,3] and five elements. Each within call labels a bad element
  // by its index, for example "1" for y.
  if (!v.is_array() || v.size() != 4) json::fail("expected an array of four integers [x, y, width, height]");
  json::within("0", [&] { json::get(v[0], out.x); });
  json::within("1", [&] { json::get(v[1], out.y); });
  json::within("2", [&] { json::get(v[2], out.width); });
  json::within("3", [&] { json::get(v[3], out.height); });
}

void put(json::Writer& w, const PanelRect& r) {
  w.begin_array();
  w.integer(r.x);
  w.integer(r.y);
  w.integer(r.width);
  w.integer(r.height);
  w.end_array();
}

void get(const json::Value& v, UiPrefs& out) {
  json::ObjectIn in(v);
  // Resetting first makes every member that is absent from the file keep its default rather than
  // whatever out held before.
  out = UiPrefs{};
  in.required("mode", out.mode);
  in.optional("panel", out.panel);
  in.optional("missing_side", out.missing_side);
  in.optional("after_play", out.after_play);
  in.optional("game_exe", out.game_exe);
  // Null is no TrackingPrefs: only an absent member takes the default.
  in.optional("tracking", out.tracking);
}

void put(json::Writer& w, const UiPrefs& p) {
  w.begin_object();
  w.member("mode", p.mode);
  w.member("panel", p.panel);
  w.member("missing_side", p.missing_side);
  w.member("after_play", p.after_play);
  w.member("game_exe", p.game_exe);
  w.member("tracking", p.tracking);
  w.end_object();
}

std::expected<UiPrefs, std::string> read_ui_prefs(std::string_view text) {
  auto prefs = json::read_text<UiPrefs>(text);
  if (!prefs) return prefs;
  // The mode is checked only after the parse succeeds. For example, "mode": "wide" parses but is
  // rejected with this message. The other enumerated members are not checked here.
  if (!is_overlay_mode(prefs->mode)) return std::unexpected("mode: \"" + prefs->mode + "\" is not panel, half or full");
  return prefs;
}

UiPrefs load_ui_prefs(const std::filesystem::path& data_dir) {
  const auto text = read_regular_file(data_dir / file_name, ui_prefs_file_limit);
  if (!text) return {};
  auto prefs = read_ui_prefs(*text);
  // The parse error is dropped, so a caller cannot tell an invalid file from a missing one.
  return prefs ? std::move(*prefs) : UiPrefs{};
}

std::string ui_prefs_file_text(const UiPrefs& prefs) { return json::pretty(json::to_string(prefs)); }

std::expected<void, std::string> write_ui_prefs(const std::filesystem::path& data_dir, const UiPrefs& prefs) {
  return write_file_atomic(data_dir / file_name, ui_prefs_file_text(prefs));
}

std::expected<void, std::string> PrefsCell::write_locked(const std::filesystem::path& data_dir) {
  auto written = write_ui_prefs(data_dir, value_);
  // written_ moves only on success, so after a failed write save_if_changed still sees a
  // difference and tries again on its next call.
  if (written) written_ = value_;
  return written;
}

std::expected<void, std::string> PrefsCell::save(const std::filesystem::path& data_dir) {
  std::lock_guard lock(mutex_);
  return write_locked(data_dir);
}

std::expected<void, std::string> PrefsCell::save_if_changed(const std::filesystem::path& data_dir) {
  std::lock_guard lock(mutex_);
  // The comparison uses the defaulted operator== over all six members, the tracking preferences
  // included.
  if (value_ == written_) return {};
  return write_locked(data_dir);
}

}  // namespace kv::lib
