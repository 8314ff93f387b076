/*
 * Applies what the screen reader saw on a game page to the club record, with one handler per kind
 * of read chosen by the visit in `apply_screen_read`. Set pages reconcile the slot points with the
 * set's cards, may mark cards collected, store the reading and move cards into or out of the set's
 * box; swap, list and summary pages record their facts and save at once. Pack, bidding and
 * purchase pages follow a pending purchase from the bid to its confirmation by a success page, an
 * owned-card page or a coin balance. After the dispatch any change still marked unsaved is written
 * to snapshot.json.
 */
#include "tracking/apply.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "base/tracking_log.hpp"
#include "base/unicode.hpp"
#include "gallery/names.hpp"
#include "gallery/observations.hpp"
#include "gallery/progress.hpp"
#include "gallery_sets/set_filter.hpp"
#include "lineup/lineup.hpp"
#include "model/set_cards.hpp"
#include "model/set_summary.hpp"
#include "scan/card_grid.hpp"
#include "scan/focus.hpp"
#include "scan/slots.hpp"

namespace kv::tracking {

namespace {

using gallery_sets::SetDef;
using gallery_sets::SetsFile;
using lineup::LineupCard;
using store::SetObs;
using store::SlotObs;

// Two flags count as one card's up to this distance (compared squared: byte differences make
// whole sums, so 70.0 is exact).
constexpr u64 same_flag_distance_squared = 70 * 70;

// A set named by read text, with its category; none when either is missing from the database.
struct FoundSet {
  const SetDef* set = nullptr;
  const gallery_sets::CategoryDef* category = nullptr;
};

// Both pointers are non-null in any returned value: a title matching no set, a key missing from
// the database or a set whose category is missing all yield none.
std::optional<FoundSet> set_by_title(const SetsFile& db, std::string_view title) {
  const auto matched = scan::match_set_title(title, db);
  if (!matched) return std::nullopt;
  const SetDef* set = gallery_sets::find_set(db, matched->key);
  const auto* category = set ? gallery_sets::find_category(db, set->category) : nullptr;
  if (!category) return std::nullopt;
  return FoundSet{set, category};
}

std::vector<LineupCard> lineup_cards(const store::Snapshot& s, const FoundSet& found) {
  std::vector<LineupCard> out;
  for (const auto* card : gallery_sets::set_candidates(*found.set, *found.category, s.gallery, s.team_links))
    out.push_back(lineup::lineup_card(*card));
  return out;
}

// A def id absent from the Gallery counts as not collected.
bool is_collected(const store::Snapshot& s, DefId id) {
  const auto card = s.gallery.find(id);
  return card != s.gallery.end() && card->second.collected;
}

std::vector<LineupCard> collected_only(const store::Snapshot& s, const std::vector<LineupCard>& cards) {
  std::vector<LineupCard> out;
  for (const auto& card : cards)
    if (is_collected(s, card.def_id)) out.push_back(card);
  return out;
}

scan::PointsHistogram card_histogram(const std::vector<LineupCard>& cards) {
  scan::PointsHistogram h;
  for (const auto& card : cards) ++h[card.points];
  return h;
}

// The same counts as card_histogram, keyed by u64 for reconcile_set_selection.
std::map<u64, u64> wide_histogram(const std::vector<LineupCard>& cards) {
  std::map<u64, u64> h;
  for (const auto& card : cards) ++h[card.points];
  return h;
}

std::map<u32, u32> slot_histogram(std::span<const SlotObs> slots) {
  std::map<u32, u32> h;
  for (const auto& slot : slots) ++h[slot.points];
  return h;
}

std::vector<SlotObs> observed_slots(const std::vector<scan::SlotRead>& slots) {
  std::vector<SlotObs> out;
  for (const auto& slot : slots)
    if (auto obs = slot_obs_from_read(slot)) out.push_back(std::move(*obs));
  return out;
}

// Sums squared byte differences over the shorter flag only, so extra bytes of a longer flag add
// nothing; {10,20} against {13,16,99} gives 9 + 16 = 25.
u64 flag_distance_squared(const std::vector<u8>& a, const std::vector<u8>& b) {
  u64 sum = 0;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const i64 d = static_cast<i64>(a[i]) - static_cast<i64>(b[i]);
    sum += static_cast<u64>(d * d);
  }
  return sum;
}

// The points values whose cards the page no longer shows as the stored reading had them: a value
// with more slots than before, or a slot whose flag is not near any flag left of that value.
std::set<u64> changed_points_values(const SetObs* stored, std::span<const SlotObs> observed) {
  std::set<u64> changed;
  // Without a verified stored reading that has slots, every points value on the page counts as
  // changed.
  if (!stored || !stored->verified || stored->slots.empty()) {
    for (const auto& slot : observed) changed.insert(slot.points);
    return changed;
  }
  std::set<u32> values;
  for (const auto& slot : observed) values.insert(slot.points);
  for (const u32 v : values) {
    std::vector<const SlotObs*> old;
    for (const auto& slot : stored->slots)
      if (slot.points == v) old.push_back(&slot);
    std::vector<const SlotObs*> now;
    for (const auto& slot : observed)
      if (slot.points == v) now.push_back(&slot);
    // More slots of a value than stored means a new card of that value: two 5-point slots stored
    // and three read mark 5 as changed.
    if (now.size() > old.size()) {
      changed.insert(v);
      continue;
    }
    // Each read flag is paired greedily with the nearest stored flag of the same value, and that
    // stored flag is then removed so it cannot match a second read flag; slots without a flag are
    // skipped.
    for (const auto* slot : now) {
      if (!slot->flag) continue;
      auto nearest = old.end();
      u64 best = 0;
      for (auto it = old.begin(); it != old.end(); ++it) {
        if (!(*it)->flag) continue;
        const u64 d = flag_distance_squared(*slot->flag, *(*it)->flag);
        if (nearest == old.end() || d < best) {
          nearest = it;
          best = d;
        }
      }
      // No stored flag of this value is left to compare with, so the slot proves nothing.
      if (nearest == old.end()) continue;
      // A squared distance above 4900 means another card; one such slot marks the value and ends
      // its check.
      if (best > same_flag_distance_squared) {
        changed.insert(v);
        break;
      }
      old.erase(nearest);
    }
  }
  return changed;
}

std::optional<gallery::FillSuggestion> fill_suggestion(const store::Snapshot& s, const SetDef& set,
                                                       std::vector<LineupCard> left,
                                                       std::span<const SlotObs> observed) {
  // More read slots than the set holds cannot be filled; no suggestion.
  if (observed.size() > set.slots) return std::nullopt;
  const u64 free = set.slots - observed.size();
  u64 surplus = 0;
  bool fits = true;
  // For each value on the page, k collected cards compete for c read slots; cards beyond c add to
  // surplus and clear fits, e.g. three 4-point cards for two 4-point slots add 1. Cards of that
  // value are then dropped from left.
  for (const auto& [v, c] : slot_histogram(observed)) {
    const auto k = static_cast<u64>(std::ranges::count(left, v, &LineupCard::points));
    if (k > c) surplus += k - c;
    fits = fits && k <= c;
    std::erase_if(left, [v](const LineupCard& card) { return card.points == v; });
  }
  // Surplus plus cards of values the page does not show, capped by the free slots: 5 slots, 3
  // read, surplus 1 and 3 other cards give min(4, 2) = 2.
  const u64 n = std::min<u64>(surplus + left.size(), free);
  if (n == 0) return std::nullopt;
  gallery::FillSuggestion fill;
  fill.count = n;
  // With more cards than slots for some value, which cards would fill is unclear, so only the
  // count is given.
  if (!fits) return fill;
  // Highest points first, keeping the candidate order among equal points; names are added only for
  // Gallery cards that have one, so names can be fewer than count.
  std::ranges::stable_sort(left, std::greater<>(), &LineupCard::points);
  u64 points = 0;
  for (std::size_t i = 0; i < n && i < left.size(); ++i) {
    points += left[i].points;
    const auto card = s.gallery.find(left[i].def_id);
    if (card != s.gallery.end() && card->second.name) fill.names.push_back(*card->second.name);
  }
  fill.points = points;
  return fill;
}

bool same_totals(const SetObs& stored, const scan::reads::Set& read) {
  return stored.total == read.total && stored.base == read.base && stored.bonus == read.bonus;
}

PageChanged report_for(std::string kind, const SetDef& set) {
  PageChanged report;
  report.kind = std::move(kind);
  report.set_key = set.key;
  report.set_name = set.name;
  return report;
}

// ---------------------------------------------------------------------------------------------
// Set pages

std::optional<PageChanged> apply_set(store::Store& store, scan::reads::Set read, const SetsFile& db) {
  const auto found = set_by_title(db, read.name);
  if (!found) return std::nullopt;
  const SetDef& set = *found->set;
  const std::string& key = set.key;
  store::Snapshot& s = store.snapshot;

  const std::vector<LineupCard> cards = lineup_cards(s, *found);
  // A reading is consistent when its points fit the collected cards alone; the retry against all
  // candidate cards works on a copy, so read.slots is replaced only if the collected-only check
  // still fails after the new cards are marked.
  bool consistent = scan::reconcile_slot_points(read.slots, card_histogram(collected_only(s, cards)), read.base);
  bool unnamed = false;
  if (!consistent) {
    auto copy = read.slots;
    if (scan::reconcile_slot_points(copy, card_histogram(cards), read.base)) {
      // The points fit only with cards the record does not know as collected: the lineup shows
      // them, so those the matcher names (and whose rating agrees, unless the base proves them)
      // are collected.
      const std::vector<SlotObs> observed = observed_slots(copy);
      const auto stored = s.set_obs.find(key);
      const std::set<DefId> box = stored == s.set_obs.end() ? std::set<DefId>{} : stored->second.unselected;
      const auto assignment = lineup::read_set_lineup(observed, cards, box, false, {}).identified;
      std::vector<DefId> ids;
      for (const auto& [slot, id] : assignment) {
        const auto card = s.gallery.find(id);
        if (card == s.gallery.end() || card->second.collected) continue;
        const auto& slot_rating = observed[slot].rating;
        // Without a read base, the card's stored rating must equal the slot's read rating; a
        // missing rating on either side rejects the card.
        if (read.base || (slot_rating && card->second.rating && *card->second.rating == *slot_rating))
          ids.push_back(id);
      }
      if (mark_cards_collected(store, ids) > 0) {
        append_tracking_log(store.data_dir, "set page " + set.name + ": " + std::to_string(ids.size()) +
                                                " card(s) in the lineup were not known as collected \u2192 collected");
      }
      // The collected-only check is repeated with the newly marked cards; if it still fails, the
      // all-cards slots are kept and the reading is flagged unnamed.
      if (!scan::reconcile_slot_points(read.slots, card_histogram(collected_only(s, cards)), read.base)) {
        read.slots = std::move(copy);
        unnamed = true;
      }
      // Either way the reading now counts as consistent.
      consistent = true;
    }
  }

  const std::vector<LineupCard> collected = collected_only(s, cards);
  const std::vector<SlotObs> observed = observed_slots(read.slots);
  std::optional<SetObs> prev;
  // Only a verified stored reading with slots serves as the previous lineup.
  if (const auto it = s.set_obs.find(key); it != s.set_obs.end() && it->second.verified && !it->second.slots.empty())
    prev = it->second;

  std::vector<model::SetSwap> suggested;
  // Swap suggestions are taken before this reading is stored, and only when the points histogram
  // differs from the previous lineup; they are checked against the change further down.
  if (prev && consistent && slot_histogram(prev->slots) != slot_histogram(observed)) {
    if (auto summary = model::summarize_set_by_key(db, s, key)) suggested = std::move(summary->swaps);
  }

  std::optional<gallery::FillSuggestion> fill;
  // A fill suggestion is built only for a consistent reading that shows no total.
  if (consistent && !read.total) fill = fill_suggestion(s, set, collected, observed);

  // Store the reading.
  {
    const auto stored = s.set_obs.find(key);
    const SetObs* before = stored == s.set_obs.end() ? nullptr : &stored->second;
    if (consistent) {
      const std::set<u64> changed = changed_points_values(before, observed);
      // Only the points values this reading changed release box cards; without a stored entry
      // there is no box to clean.
      if (!changed.empty() && stored != s.set_obs.end()) {
        // Cards of a value the page shows anew may sit in the lineup now; ids outside the
        // Gallery stay.
        std::erase_if(stored->second.unselected, [&](DefId id) {
          const auto card = s.gallery.find(id);
          return card != s.gallery.end() && changed.contains(card->second.score);
        });
      }
    }
    // An inconsistent reading is stored only in place of a missing or unverified entry, so it does
    // not overwrite a verified one here.
    if (consistent || !before || !before->verified) {
      SetObs& obs = s.set_obs[key];
      // unchanged is taken before the fields are overwritten; only a real change, or a pending
      // user_swapped mark, sets the unsaved flag and raises first_owner_version, while lineup_at
      // is refreshed every time.
      const bool unchanged = same_observed_slots(obs.slots, observed) && obs.verified == consistent &&
                             same_totals(obs, read) && !obs.user_swapped;
      obs.slots = observed;
      obs.verified = consistent;
      // A consistent reading clears the user_swapped mark that apply_pending sets.
      if (consistent) obs.user_swapped = false;
      obs.total = read.total;
      obs.base = read.base;
      obs.bonus = read.bonus;
      obs.lineup_at = now_ms();
      if (!unchanged) {
        store.unsaved_changes = true;
        saturating_increment(s.first_owner_version);
      }
      // For an inconsistent reading the unnamed flag keeps its earlier value.
      if (consistent) obs.unnamed = unnamed;
    }
  }

  gallery::reconcile_set_selection(store, key, wide_histogram(collected));

  // Swaps the program suggested and the user then made in game: the in cards left the box, the
  // out cards went into it.
  if (prev && !suggested.empty()) {
    std::map<u32, u32> ph = slot_histogram(prev->slots);
    std::map<u32, u32> nh = slot_histogram(observed);
    std::vector<DefId> ins;
    std::vector<DefId> outs;
    for (const auto& swap : suggested) {
      const auto vo = static_cast<u32>(swap.out.score);
      const auto vi = static_cast<u32>(swap.into.score);
      // A swap counts as done when its out value lost a slot and its in value gained one; ph is
      // moved along so two swaps of the same values need two such changes. Prev {3:2, 5:1} and now
      // {3:1, 5:2} match one 3-to-5 swap.
      if (nh[vo] < ph[vo] && ph[vi] < nh[vi]) {
        --ph[vo];
        ++ph[vi];
        ins.push_back(swap.into.def_id);
        if (!swap.out.slot) outs.push_back(swap.out.def_id);
      }
    }
    SetObs& obs = s.set_obs[key];
    for (const DefId id : ins) obs.unselected.erase(id);
    for (const DefId id : outs) obs.unselected.insert(id);
    if (!ins.empty() || !outs.empty()) store.unsaved_changes = true;
    if (!outs.empty()) {
      append_tracking_log(store.data_dir, "set page " + set.name + ": " + std::to_string(outs.size()) +
                                              " suggested swap(s) done in-game \u2013 their out cards are in the box");
    }
  }

  auto result = gallery::apply_set_observation(store, key, collected, consistent);
  u64 facts = result.first_owner_changes;

  // Cards that left a full lineup the page showed before are in the box now.
  if (prev && consistent) {
    SetObs& obs = s.set_obs[key];
    // Only a full lineup, as many identified cards as the set has slots, shows that cards missing
    // from it went to the box; the observation is then applied again so it sees the grown box.
    if (obs.identified.size() == set.slots) {
      std::set<DefId> current;
      for (const auto& [slot, id] : obs.identified) current.insert(id);
      std::vector<DefId> dropped;
      for (const auto& [slot, id] : prev->identified)
        if (!current.contains(id)) dropped.push_back(id);
      if (!dropped.empty()) {
        obs.unselected.insert(dropped.begin(), dropped.end());
        store.unsaved_changes = true;
        result = gallery::apply_set_observation(store, key, collected, true);
        facts += result.first_owner_changes;
      }
    }
  }

  std::optional<gallery::BetterSelection> better;
  if (read.total && consistent) {
    // A better selection is offered only when the model's score of the in-game lineup equals the
    // total the page shows; best_model equal to that score gives a gain of 0.
    const auto score = model::ingame_set_score(db, key, s.gallery, model::FirstOwnerFacts::of(s), s.team_links,
                                               s.set_obs);
    if (score && *score == *read.total) {
      if (const auto summary = model::summarize_set_by_key(db, s, key); summary && summary->best_model >= *score)
        better = gallery::BetterSelection{*score, summary->best_model, summary->best_model - *score};
    }
  }

  PageChanged report = report_for("set", set);
  report.verified = consistent;
  report.cards_read = read.slots.size();
  report.facts_changed = facts;
  report.identified = result.identified;
  report.ambiguous = result.ambiguous;
  report.better = better;
  report.fill = std::move(fill);
  return report;
}

// ---------------------------------------------------------------------------------------------
// Swap pages

std::optional<PageChanged> apply_swap(store::Store& store, scan::reads::Swap read, const SetsFile& db) {
  const auto found = set_by_title(db, read.name);
  if (!found) return std::nullopt;
  const SetDef& set = *found->set;
  const std::string& key = set.key;
  store::Snapshot& s = store.snapshot;

  // a holds name candidates of collected cards only, b of every candidate; cards without a name
  // candidate are in neither.
  std::vector<gallery::NameCandidate> a;
  std::vector<gallery::NameCandidate> b;
  for (const auto* card : gallery_sets::set_candidates(set, *found->category, s.gallery, s.team_links)) {
    auto candidate = gallery::item_candidate(*card);
    if (!candidate) continue;
    if (card->collected) a.push_back(*candidate);
    b.push_back(std::move(*candidate));
  }

  std::vector<std::pair<DefId, bool>> seen;
  {
    const gallery::IdentifyContext context{a, b, s};
    for (const auto& card : read.cards)
      if (auto id = gallery::identify_read_card(context, card)) seen.push_back(*id);
  }

  for (const auto& card : read.cards) {
    // Flag samples are learned only from cards whose name matches exactly one candidate and whose
    // Gallery card has a nation.
    if (!card.flag_pixels || gallery::cards_with_name(card, b).size() != 1) continue;
    const auto named = gallery::find_card_by_name(card, b);
    if (!named) continue;
    const auto gallery_card = s.gallery.find(named->def_id);
    if (gallery_card == s.gallery.end() || !gallery_card->second.nation) continue;
    gallery::update_flag_sample(s.card_flags, *gallery_card->second.nation, *card.flag_pixels);
  }

  std::vector<DefId> unknown;
  // Cards identified on the page but absent from the collected candidates are marked collected.
  for (const auto& [id, mark] : seen) {
    if (std::ranges::none_of(a, [id](const gallery::NameCandidate& c) { return c.def_id == id; }))
      unknown.push_back(id);
  }
  if (mark_cards_collected(store, unknown) > 0) {
    append_tracking_log(store.data_dir, "swap page " + set.name + ": " + std::to_string(unknown.size()) +
                                            " card(s) not known as collected \u2192 collected");
  }
  const u64 facts1 = gallery::record_scanned_first_owner(store, seen);

  {
    SetObs& obs = s.set_obs[key];
    // Every identified card of the swap page goes into the set's box, and first_owner_version is
    // raised even when nothing was added.
    for (const auto& [id, mark] : seen) obs.unselected.insert(id);
    saturating_increment(s.first_owner_version);
  }

  const std::vector<LineupCard> collected = collected_only(s, lineup_cards(s, *found));
  gallery::reconcile_set_selection(store, key, wide_histogram(collected));
  // The swap page keeps the verified state of the stored set reading, whose entry the block above
  // created if it was missing.
  const bool verified = s.set_obs[key].verified;
  const auto result = gallery::apply_set_observation(store, key, collected, verified);
  (void)store::save_snapshot(store);

  PageChanged report = report_for("swap", set);
  report.advice = gallery::swap_preview(read.details, store, key, read.cards, a);
  report.verified = verified;
  report.cards_read = read.cards.size();
  report.facts_changed = facts1 + result.first_owner_changes;
  report.identified = result.identified;
  report.ambiguous = result.ambiguous;
  return report;
}

// ---------------------------------------------------------------------------------------------
// The confirm page of a selection the user changed in game

std::optional<PageChanged> apply_pending(store::Store& store, scan::reads::Pending read, const SetsFile& db) {
  // Without a selection read only the set is named; nothing is stored.
  if (!read.selection) {
    const auto found = set_by_title(db, read.name);
    if (!found) return std::nullopt;
    return report_for("pending", *found->set);
  }
  auto report = apply_set(store, std::move(*read.selection), db);
  if (!report) return std::nullopt;
  // Set after apply_set, because a consistent reading there clears user_swapped.
  store.snapshot.set_obs[report->set_key].user_swapped = true;
  store.unsaved_changes = true;
  // The mark would otherwise wait in memory for the next save (and be lost by a crash).
  (void)store::save_snapshot(store);
  report->kind = "pending";
  return report;
}

// ---------------------------------------------------------------------------------------------
// The set list and the Gallery summary

std::optional<PageChanged> apply_list(store::Store& store, const scan::reads::List& read, const SetsFile& db) {
  store::Snapshot& s = store.snapshot;
  u64 taken = 0;
  for (const auto& entry : read.entries) {
    const auto found = set_by_title(db, entry.name);
    if (!found) continue;
    const SetDef& set = *found->set;
    const u64 m = gallery_sets::max_base_points(set, s.gallery, s.team_links);
    // A score far above what the set's cards can reach, or a progress of another set's size, is a
    // misread.
    const bool score_ok = !entry.score || m == 0 || *entry.score <= 4 * std::min<u64>(m, u64{1} << 32);
    const bool progress_ok =
        !entry.progress || (entry.progress->first <= entry.progress->second && entry.progress->second == set.slots);
    if (!score_ok || !progress_ok) continue;
    s.set_list[set.key] = store::ListObs{entry.score, entry.progress, now_ms()};
    saturating_increment(s.first_owner_version);
    ++taken;
  }
  (void)store::save_snapshot(store);
  if (taken == 0) return std::nullopt;
  PageChanged report;
  report.kind = "list";
  report.verified = true;
  report.cards_read = taken;
  return report;
}

PageChanged apply_summary(store::Store& store, const scan::reads::Summary& read) {
  store.snapshot.summary = store::SummaryObs{read.summary, now_ms()};
  (void)store::save_snapshot(store);
  PageChanged report;
  report.kind = "summary";
  report.verified = true;
  return report;
}

// ---------------------------------------------------------------------------------------------
// Packs and purchases

std::optional<PageChanged> apply_cards(store::Store& store, const scan::reads::Cards& read) {
  // Reads whose source is "other" are ignored entirely.
  if (read.source == "other") return std::nullopt;
  const auto ids = scan::identify_cards(store, read.cards);
  // The pending purchase's card among the cards read drops the pending purchase; apply_set_facts
  // then handles it with the others.
  if (store.pending_purchase && std::ranges::find(ids, store.pending_purchase->def_id) != ids.end())
    store.pending_purchase.reset();
  PageChanged report;
  report.kind = "cards";
  report.set_name = read.source;
  report.cards_read = read.cards.size();
  report.impacts = gallery::apply_set_facts(store, read.source, ids);
  report.identified = report.impacts.size();
  return report;
}

std::optional<PageChanged> apply_bidding(store::Store& store, const scan::reads::Bidding& read) {
  // Flags are copied first because identifying the card can learn flag colours; any difference is
  // saved at once.
  const auto flags_before = store.snapshot.card_flags;
  const auto ids = scan::identify_cards(store, std::span(&read.card, 1));
  // Flag colours learned from the card are kept like every other fact of the read.
  if (store.snapshot.card_flags != flags_before) {
    store.unsaved_changes = true;
    (void)store::save_snapshot(store);
  }
  if (ids.empty()) return std::nullopt;
  const auto& card = store.snapshot.gallery.at(ids.front());
  // A bid on an already collected card starts no purchase; otherwise the new bid replaces any
  // pending one.
  if (card.collected) return std::nullopt;
  // coins_before is the last balance read, which confirm_purchase_by_coins compares with the next
  // one.
  store.pending_purchase = store::PendingPurchase{read.price, store.last_coins, mono_now(), card.def_id};
  PageChanged report;
  report.kind = "bidding";
  report.set_name = card.name.value_or("");
  report.cards_read = 1;
  report.identified = 1;
  return report;
}

std::optional<PageChanged> apply_buy_success(store::Store& store) {
  // The pending purchase is taken out first, so it is consumed even when it has expired.
  const auto purchase = std::exchange(store.pending_purchase, std::nullopt);
  if (!purchase || !purchase_counts(*purchase, mono_now())) return std::nullopt;
  return gallery::apply_bought_fact(store, purchase->def_id);
}

std::optional<PageChanged> apply_owned_actions(store::Store& store, const scan::reads::OwnedActions& read) {
  // Only a purchase within its lifetime is confirmed here; an expired one stays until
  // confirm_purchase_by_coins drops it.
  if (!store.pending_purchase || !purchase_counts(*store.pending_purchase, mono_now())) return std::nullopt;
  const auto card = store.snapshot.gallery.find(store.pending_purchase->def_id);
  if (card == store.snapshot.gallery.end()) return std::nullopt;
  const std::u32string c = lower_full(card->second.name.value_or(""));
  if (c.empty()) return std::nullopt;
  const std::u32string r = lower_full(read.name);
  // The page puts a word (a card version) in front of the name, never after it.
  const bool named = r == c || (r.size() > c.size() && r.ends_with(c) && r[r.size() - c.size() - 1] == U' ');
  // When the page shows points, they must equal the card's score.
  if (!named || (read.points && *read.points != card->second.score)) return std::nullopt;
  const DefId id = card->first;
  store.pending_purchase.reset();
  return gallery::apply_bought_fact(store, id);
}

}  // namespace

// duration_cast truncates to whole seconds, so 179.9 s counts as 179.
bool purchase_counts(const store::PendingPurchase& purchase, MonoTime now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now - purchase.since) < purchase_lifetime;
}

// Returns how many cards turned collected; ids outside the Gallery and cards already collected
// count nothing, and first_owner_version and the unsaved flag change only when at least one
// turned.
u64 mark_cards_collected(store::Store& store, std::span<const DefId> def_ids) {
  u64 turned = 0;
  for (const DefId id : def_ids) {
    const auto card = store.snapshot.gallery.find(id);
    if (card == store.snapshot.gallery.end() || card->second.collected) continue;
    card->second.collected = true;
    ++turned;
  }
  if (turned > 0) {
    saturating_increment(store.snapshot.first_owner_version);
    store.unsaved_changes = true;
  }
  return turned;
}

std::optional<store::SlotObs> slot_obs_from_read(const scan::SlotRead& slot) {
  // A slot without read points yields no observation.
  if (!slot.points) return std::nullopt;
  SlotObs obs;
  obs.points = *slot.points;
  obs.rating = slot.rating;
  obs.position = slot.position;
  obs.first_owner = slot.first_owner_mark;
  obs.flag = std::vector<u8>(slot.flag_pixels.begin(), slot.flag_pixels.end());
  // A mark needs a score of 35; from 20 its absence is no proof.
  obs.uncertain = !slot.first_owner_mark && slot.mark_score >= 20;
  return obs;
}

bool same_observed_slots(std::span<const SlotObs> a, std::span<const SlotObs> b) {
  // Compares points, rating, position and first_owner only; flags and uncertainty are ignored, and
  // spans of different length are unequal.
  return std::ranges::equal(a, b, [](const SlotObs& x, const SlotObs& y) {
    return x.points == y.points && x.rating == y.rating && x.position == y.position && x.first_owner == y.first_owner;
  });
}

std::optional<PageChanged> apply_screen_read(store::Store& store, scan::ScreenRead read) {
  return apply_screen_read(store, std::move(read), gallery_sets::set_database());
}

std::optional<PageChanged> apply_screen_read(store::Store& store, scan::ScreenRead read, const SetsFile& db) {
  namespace r = scan::reads;
  std::optional<PageChanged> report = std::visit(
      [&](auto& x) -> std::optional<PageChanged> {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, r::Set>) return apply_set(store, std::move(x), db);
        else if constexpr (std::is_same_v<T, r::Swap>) return apply_swap(store, std::move(x), db);
        else if constexpr (std::is_same_v<T, r::Pending>) return apply_pending(store, std::move(x), db);
        else if constexpr (std::is_same_v<T, r::List>) return apply_list(store, x, db);
        else if constexpr (std::is_same_v<T, r::Summary>) return apply_summary(store, x);
        else if constexpr (std::is_same_v<T, r::Cards>) return apply_cards(store, x);
        else if constexpr (std::is_same_v<T, r::Bidding>) return apply_bidding(store, x);
        else if constexpr (std::is_same_v<T, r::BuyConfirm>) {
          // A confirm page's price replaces the bid's price while a purchase is pending; the page
          // itself reports nothing.
          if (store.pending_purchase && x.price) store.pending_purchase->price = x.price;
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, r::BuySuccess>) return apply_buy_success(store);
        else if constexpr (std::is_same_v<T, r::OwnedActions>) return apply_owned_actions(store, x);
        else return std::nullopt;  // the auto-complete question and pages of no interest
      },
      static_cast<scan::ReadVariant&>(read));
  // Whatever a step left marked unsaved reaches the file before the lock is released.
  if (store.unsaved_changes) (void)store::save_snapshot(store);
  return report;
}

std::optional<PageChanged> confirm_purchase_by_coins(store::Store& store, u32 balance) {
  std::optional<PageChanged> report;
  if (store.pending_purchase) {
    const auto& p = *store.pending_purchase;
    // An expired purchase is dropped without a report.
    if (!purchase_counts(p, mono_now())) {
      store.pending_purchase.reset();
    } else if (p.coins_before && p.price && *p.coins_before >= *p.price && *p.coins_before - *p.price == balance) {
      const DefId id = p.def_id;
      store.pending_purchase.reset();
      report = gallery::apply_bought_fact(store, id);
    }
  }
  // The balance is stored in every case and becomes coins_before of the next bid.
  store.last_coins = balance;
  return report;
}

}  // namespace kv::tracking
