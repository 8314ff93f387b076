// The interface preferences: how the overlay is laid out, where the side panel sits, what the end
// of play leads to, the game's executable and the tracking speed. Read once from ui.json at
// start-up, changed member by member during the run, and written back whole (atomically, in the
// indented form) at the save points and, when they changed, at an orderly exit.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/tracking_prefs.hpp"
#include "base/types.hpp"
#include "json/json.hpp"

namespace kv::lib {

// The overlay's rectangle in panel mode as the user left it: physical pixels, top-left corner.
struct PanelRect {
  i32 x = 0;
  i32 y = 0;
  u32 width = 0;
  u32 height = 0;
  bool operator==(const PanelRect&) const = default;
};

struct UiPrefs {
  std::string mode = "panel";  // "panel", "half", "full"
  std::optional<PanelRect> panel;
  std::string missing_side = "left";  // "left", "right"; another text from the file counts as left
  std::string after_play = "remind";  // "off", "auto", "remind"; another text counts as remind
  std::optional<std::string> game_exe;
  TrackingPrefs tracking = default_tracking_prefs();
  bool operator==(const UiPrefs&) const = default;
};

bool is_overlay_mode(std::string_view mode);
bool is_missing_side(std::string_view side);
bool is_after_play(std::string_view mode);

// JSON form: the six members in declaration order; panel as [x, y, width, height] or null.
void get(const json::Value& v, PanelRect& out);
void put(json::Writer& w, const PanelRect& r);
// Reads a record: mode required (any text; see read_ui_prefs), the others optional.
void get(const json::Value& v, UiPrefs& out);
void put(json::Writer& w, const UiPrefs& p);

// The text of a ui.json read whole, or why it counts as absent: not JSON, a member of the wrong
// kind, or a mode other than the three.
std::expected<UiPrefs, std::string> read_ui_prefs(std::string_view text);
// The largest ui.json that is read: the program writes a few hundred bytes, and reading a huge
// file would hold up the start and take memory many times its size.
constexpr std::size_t ui_prefs_file_limit = 1 << 20;
// DIR/ui.json, or the defaults when it is missing, unreadable, not a regular file, larger than
// ui_prefs_file_limit or invalid. Never changes the file.
UiPrefs load_ui_prefs(const std::filesystem::path& data_dir);
// The bytes of ui.json for a record: the indented form, no final line break.
std::string ui_prefs_file_text(const UiPrefs& prefs);
// Writes DIR/ui.json atomically.
std::expected<void, std::string> write_ui_prefs(const std::filesystem::path& data_dir, const UiPrefs& prefs);

// The preferences of the run behind their own lock, together with what ui.json was last known
// to hold (as read at start-up, or as last written), so that an exit writes only a change.
class PrefsCell {
 public:
  explicit PrefsCell(UiPrefs loaded = {}) : value_(loaded), written_(std::move(loaded)) {}

  UiPrefs get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Runs f(UiPrefs&) under the lock and returns its result. While it runs the only other lock
  // that may be taken is the tracking speed's hardware cache.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  // Writes the record to DIR/ui.json, holding the lock so that two saves never interleave.
  std::expected<void, std::string> save(const std::filesystem::path& data_dir);
  // The same, only when the record differs from what the file was last known to hold.
  std::expected<void, std::string> save_if_changed(const std::filesystem::path& data_dir);

 private:
  std::expected<void, std::string> write_locked(const std::filesystem::path& data_dir);
  mutable std::mutex mutex_;
  UiPrefs value_;
  UiPrefs written_;
};

}  // namespace kv::lib
