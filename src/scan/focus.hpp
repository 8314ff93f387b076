// The set on screen becomes the followed set: when the overlay or the "Buy next" side panel opens
// over a Gallery set page, a short-lived reader grabs one frame, finds the set's title, makes
// that set the followed one (the side panel's) and asks the overlay to focus it.
//
// Also the two steps others use for the same purpose: naming the set of a read title
// (`match_set_title`) and following a set with its announcement (`set_missing_set`).
//
// Threads: one reader at a time, on a thread of its own; a start while one runs returns at once
// (quick toggles would otherwise stack full-frame reads). The followed set's lock and the club
// record's lock are taken one after the other, never together, and events go out after both.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_handle.hpp"
#include "gallery/overview.hpp"
#include "gallery_sets/gallery_sets.hpp"
#include "platform/desktop.hpp"
#include "scan/frame.hpp"
#include "store/store.hpp"

namespace kv::scan {

// What following a set touches.
struct FocusDeps {
  AppHandle& app;
  gallery::FollowedSet& followed;
  store::StoreHandle store;
  const platform::Desktop& desktop;  // whether the overlay shows
};

// One frame of the game, or why there is none.
using FrameSource = std::function<std::expected<CapturedFrame, std::string>()>;

// The set whose name the read title shows: a set name inside the title (the longest), a title
// cut short on screen (six letters or more: the shortest name it begins), or a set whose words
// are all among the title's (the most letters). None for a title of fewer than three letters.
std::optional<gallery_sets::SetDef> match_set_title(std::string_view title);
std::optional<gallery_sets::SetDef> match_set_title(std::string_view title, const gallery_sets::SetsFile& db);

// Follows the set: the followed key, then the club record's copy; "missing-set" with the key
// when the followed set changed.
void set_missing_set(const FocusDeps& deps, const std::string& key);

// Reads one frame and follows the set it shows; "focus-set" when the overlay is visible. Every
// failure ends it silently.
void read_focus_set(const FocusDeps& deps, const FrameSource& frames);
// read_focus_set on a thread of its own; does nothing while another reader runs. True when a
// reader was started.
bool spawn_focus_reader(FocusDeps deps, FrameSource frames);

}  // namespace kv::scan
