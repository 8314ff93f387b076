// Applying screen reads: one recognised in-game page becomes changes of the club record and of
// the set progress, and the page report the interface shows. A set page stores what its slots
// show and names its cards; a swap page puts its cards in the set's box; the set list and the
// Gallery summary are kept as read; a pack or a purchase becomes acquisition and first-owner
// facts; a bidding page starts a purchase that a later page (or the coin balance) confirms.
//
// Threads: the tracking thread calls these with the club-record lock held for the whole call;
// nothing here takes a lock or starts a thread. Every change that reaches snapshot.json is saved
// before the call returns (the renewed reading time of an unchanged set page stays in memory).
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "base/clock.hpp"
#include "base/types.hpp"
#include "gallery/page_report.hpp"
#include "gallery_sets/gallery_sets.hpp"
#include "scan/screen_read.hpp"
#include "store/store.hpp"

namespace kv::tracking {

using gallery::PageChanged;
using store::DefId;

// A purchase counts while fewer than this many whole seconds passed since it was seen.
inline constexpr std::chrono::seconds purchase_lifetime{180};

// Whether the pending purchase may still be confirmed at now.
bool purchase_counts(const store::PendingPurchase& purchase, MonoTime now);

// Turns the Gallery cards collected (ids missing from the Gallery or collected already are
// skipped). The number turned; when any, the first-owner version rises and the record is marked
// unsaved.
u64 mark_cards_collected(store::Store& store, std::span<const DefId> def_ids);

// What the record keeps of a read slot; none for a slot without points.
std::optional<store::SlotObs> slot_obs_from_read(const scan::SlotRead& slot);

// Same points, ratings, positions and first-owner marks slot by slot (flags and the uncertain
// mark are not compared).
bool same_observed_slots(std::span<const store::SlotObs> a, std::span<const store::SlotObs> b);

// Applies one read to the record (lock held by the caller) and answers its page report, or none
// when the read places nothing. The set database defaults to the embedded one.
std::optional<PageChanged> apply_screen_read(store::Store& store, scan::ScreenRead read);
std::optional<PageChanged> apply_screen_read(store::Store& store, scan::ScreenRead read,
                                             const gallery_sets::SetsFile& db);

// The coin balance read on a page (lock held): a pending purchase that is too old is dropped;
// one whose price the balance accounts for (coins before minus price) is confirmed and its
// report answered. The balance becomes the record's last coins either way.
std::optional<PageChanged> confirm_purchase_by_coins(store::Store& store, u32 balance);

}  // namespace kv::tracking
