/*
 * Works out what in-game facts such as packs and purchases do to cards, applies them, and checks
 * set pages against the record. `ImpactFinder` computes, on the unchanged snapshot, each matching
 * set's best selection at most once and how much a card would lift it, then picks the set to
 * credit. `apply_set_facts` finds all impacts first, then applies every fact, saves and sorts the
 * impacts; `apply_bought_fact` wraps that for one bought card. `reconcile_set_selection` drops
 * unselected cards whose score the page cannot account for, and `swap_preview` models a swap
 * page's offer against the set's lineup and bench, then logs the result.
 */
#include "gallery/progress.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

#include "base/clock.hpp"
#include "base/tracking_log.hpp"
#include "gallery_sets/gallery_sets.hpp"
#include "gallery_sets/set_filter.hpp"
#include "model/score_model.hpp"
#include "model/set_cards.hpp"
#include "model/set_summary.hpp"

namespace kv::gallery {

namespace {

using gallery_sets::CategoryDef;
using gallery_sets::SetDef;
using model::FirstOwnerFacts;
using model::FirstOwnerState;
using model::ModelCard;

u64 total_of(std::span<const ModelCard* const> cards) { return model::score_model(cards).total; }

// A set's best selection as the summary builds it, with which Gallery card each selected model
// card holds (none for a lineup slot whose card was not identified).
struct SetBest {
  // Aligned with holds by index, so lift can find the place a card already takes in the selection.
  std::vector<ModelCard> cards;
  std::vector<std::optional<DefId>> holds;
  u64 total = 0;
};

SetBest best_of_set(const store::Snapshot& s, const SetDef& set, const CategoryDef& category,
                    const FirstOwnerFacts& facts) {
  const auto collected = gallery_sets::collected_set_cards(s.gallery, set, category.club_leagues, s.team_links);
  const auto obs = s.set_obs.find(set.key);
  // The set's observation is used when present; otherwise null is passed.
  const model::SetSelection sel =
      model::select_best(collected, set.slots, obs == s.set_obs.end() ? nullptr : &obs->second, facts);
  SetBest out;
  out.total = sel.score.total;
  // best holds indexes into both sel.cards and sel.slots; only a card slot yields a Gallery id.
  for (const std::size_t i : sel.best) {
    out.cards.push_back(sel.cards[i]);
    const auto* card_slot = std::get_if<model::CardSlot>(&sel.slots.slots[i]);
    out.holds.push_back(card_slot ? std::optional<DefId>(card_slot->card->def_id) : std::nullopt);
  }
  return out;
}

struct SetEntry {
  const SetDef* set = nullptr;
  u64 gain = 0;
  std::optional<store::U32Pair> fills;
};

// How much the card lifts the set's best score: in place of itself when selected, in a free
// slot, or in place of whichever selected card it replaces best.
SetEntry lift(const SetDef& set, const SetBest& before, DefId def_id, const ModelCard& card) {
  std::vector<const ModelCard*> sel;
  for (const ModelCard& m : before.cards) sel.push_back(&m);
  SetEntry entry{&set, 0, std::nullopt};
  u64 after = before.total;
  const auto held = std::ranges::find(before.holds, std::optional<DefId>(def_id));
  // Already selected: its own place takes the updated model card, for instance one now marked
  // first owner, and the selection is rescored.
  if (held != before.holds.end()) {
    sel[static_cast<std::size_t>(held - before.holds.begin())] = &card;
    after = total_of(sel);
  } else if (sel.size() < set.slots) {
    sel.push_back(&card);
    after = total_of(sel);
    // Free slot: fills is (selected count after adding, set slots). With 4 of 6 slots used, it
    // becomes (5,6).
    entry.fills = store::U32Pair{static_cast<u32>(sel.size()), static_cast<u32>(set.slots)};
  } else {
    // Full selection: the card is tried in each position and the best total kept, with p==0
    // seeding it. With no slots at all nothing runs and the gain is zero.
    for (std::size_t p = 0; p < sel.size(); ++p) {
      const ModelCard* out = std::exchange(sel[p], &card);
      after = p == 0 ? total_of(sel) : std::max(after, total_of(sel));
      sel[p] = out;
    }
  }
  // Clamped, so a card that lowers every total gives a gain of 0, never a negative one.
  entry.gain = after > before.total ? after - before.total : 0;
  return entry;
}

// Where a first-owner card with no gain anywhere is shown: sets with a real filter before the
// catch-all one, club sets before league sets before the rest, then by name.
auto set_display_rank(const SetDef& set) {
  const int kind = set.kind == "club" ? 0 : set.kind == "league" ? 1 : 2;
  // Compared as a tuple: an unset any flag sorts first, then kind 0, 1 or 2, then name. The name
  // is a reference into the database's set.
  return std::tuple<bool, int, const std::string&>(set.filter.any, kind, set.name);
}

// What a fact will do to one card, worked out on the record before any fact is applied.
class ImpactFinder {
 public:
  // before_ holds one empty slot per database set until that set is first needed. The snapshot is
  // held by reference, so it must stay unchanged while the finder lives.
  explicit ImpactFinder(const store::Snapshot& s)
      : s_(s), db_(gallery_sets::set_database()), facts_(FirstOwnerFacts::of(s)), before_(db_.sets.size()) {}

  std::optional<Impact> find(std::string_view source, DefId def_id) {
    const auto found = s_.gallery.find(def_id);
    if (found == s_.gallery.end()) return std::nullopt;
    const store::GalleryCard& card = found->second;
    const auto acquired = s_.acquired.find(def_id);
    // A recorded acquisition's source wins over the one passed in.
    const bool is_pack = (acquired != s_.acquired.end() ? std::string_view(acquired->second.source) : source) == "pack";
    const FirstOwnerState state = model::first_owner_state(facts_, def_id, card.collected);
    const bool first_owner_now = model::is_first_owner(facts_, def_id);

    Impact impact;
    impact.def_id = def_id;
    impact.name = card.name.value_or("");
    impact.rating = card.rating;
    impact.new_card = !card.collected;
    impact.first_owner = is_pack;
    // Upgraded means a pack-sourced card that was already collected but is recorded as not a first
    // owner, either manually or by scan.
    impact.upgraded =
        is_pack && card.collected && (state == FirstOwnerState::manual_no || state == FirstOwnerState::scanned_no);
    impact.new_first_owner = is_pack && !first_owner_now;

    ModelCard m = model::to_model_card(card, facts_);
    // The model card is marked first owner as it will be once the fact is applied.
    m.first_owner = is_pack || first_owner_now;

    std::vector<SetEntry> entries;
    std::vector<const SetDef*> member_of;
    for (std::size_t i = 0; i < db_.sets.size(); ++i) {
      const SetDef& set = db_.sets[i];
      if (!gallery_sets::has_criterion(set.filter)) continue;
      const CategoryDef* category = gallery_sets::find_category(db_, set.category);
      if (!category || !gallery_sets::set_filter_matches(card, set.filter, category->club_leagues, s_.team_links)) {
        continue;
      }
      member_of.push_back(&set);
      // Memoized per set, so several ids found by one finder share each set's search.
      if (!before_[i]) before_[i] = best_of_set(s_, set, *category, facts_);
      SetEntry entry = lift(set, *before_[i], def_id, m);
      if (entry.gain > 0) entries.push_back(entry);
    }
    // Stable, so sets with equal gains keep database order.
    std::ranges::stable_sort(entries, std::greater<>(), &SetEntry::gain);

    if (!entries.empty()) {
      // A set where the card fills a free slot wins over a greater gain elsewhere. With gains 40
      // (no fill) and 10 (fill), the set with 10 is credited.
      const auto filling = std::ranges::find_if(entries, [](const SetEntry& e) { return e.fills.has_value(); });
      const SetEntry& chosen = filling != entries.end() ? *filling : entries.front();
      impact.set = chosen.set->name;
      impact.gain = chosen.gain;
      impact.fills = chosen.fills;
      return impact;
    }
    // With no gain anywhere, a new first owner is still reported against its best-ranked matching
    // set, with a gain of 0.
    if (impact.new_first_owner && !member_of.empty()) {
      const SetDef* shown = *std::ranges::min_element(
          member_of, [](const SetDef* a, const SetDef* b) { return set_display_rank(*a) < set_display_rank(*b); });
      impact.set = shown->name;
      return impact;
    }
    // An upgrade without a gain is reported with no set; anything else gives no impact.
    if (impact.upgraded) return impact;
    return std::nullopt;
  }

 private:
  const store::Snapshot& s_;
  const gallery_sets::SetsFile& db_;
  FirstOwnerFacts facts_;
  std::vector<std::optional<SetBest>> before_;  // per set of the database, once per call
};

// Sets the scanned fact; true when that changed it.
bool scan(store::Snapshot& s, DefId def_id, bool mark) {
  // Inserts mark when no fact exists; either way the fact ends as mark.
  const auto [it, inserted] = s.first_owner_scanned.try_emplace(def_id, mark);
  const bool changed = inserted || it->second != mark;
  it->second = mark;
  return changed;
}

void apply_fact(store::Snapshot& s, std::string_view source, DefId def_id, bool upgraded, u64 now) {
  // Acquisitions at least acquisition_keep_ms old are dropped first; a timestamp in the future
  // counts as age zero.
  std::erase_if(s.acquired, [&](const auto& entry) {
    const u64 at = entry.second.at;
    return (at > now ? 0 : now - at) >= acquisition_keep_ms;
  });
  // An existing acquisition keeps its source and time, so src is the recorded source, which may
  // differ from the one passed in.
  const auto [acquired, inserted] = s.acquired.try_emplace(def_id, store::Acquired{std::string(source), now});
  const std::string src = acquired->second.source;

  const auto card = s.gallery.find(def_id);
  if (card != s.gallery.end()) {
    const bool was_collected = std::exchange(card->second.collected, true);
    // A newly collected bought card gets a scanned false only when it has no scanned fact yet; the
    // version is bumped either way.
    if (src == "bought") {
      if (!was_collected) {
        s.first_owner_scanned.try_emplace(def_id, false);
        saturating_increment(s.first_owner_version);
      }
    } else if (src == "pack") {
      // The version moves when the scanned fact changed or the card was newly collected.
      if (scan(s, def_id, true) || !was_collected) saturating_increment(s.first_owner_version);
    } else if (!was_collected) {
      saturating_increment(s.first_owner_version);
    }
  } else if (src == "pack" && scan(s, def_id, true)) {
    saturating_increment(s.first_owner_version);
  }
  // A pack upgrade removes the card's manual first-owner entry.
  if (src == "pack" && upgraded) store::id_bool_map_remove(s.first_owner_manual, def_id);
}

// A plus sign is added before values of zero or more: 5 gives "+5", 0 gives "+0", -3 gives "-3".
std::string signed_text(i64 v) { return (v >= 0 ? "+" : "") + std::to_string(v); }

// Gives None, or Some("…") with quotes and backslashes escaped; a"b gives Some("a\"b").
std::string debug_name(const std::optional<std::string>& name) {
  if (!name) return "None";
  std::string out = "Some(\"";
  for (const char c : *name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

}  // namespace

std::vector<Impact> apply_set_facts(store::Store& store, std::string_view source, std::span<const DefId> def_ids) {
  std::vector<std::optional<Impact>> found;
  {
    ImpactFinder finder(store.snapshot);
    for (const DefId id : def_ids) found.push_back(finder.find(source, id));
  }

  const u64 now = now_ms();
  // found[i] belongs to def_ids[i], so each fact is applied with the upgrade flag of its own
  // impact.
  for (std::size_t i = 0; i < def_ids.size(); ++i) {
    apply_fact(store.snapshot, source, def_ids[i], found[i] && found[i]->upgraded, now);
  }
  (void)store::save_snapshot(store);

  std::vector<Impact> impacts;
  for (auto& impact : found) {
    if (impact) impacts.push_back(std::move(*impact));
  }
  // Upgrades come first, then greater gains; being stable, the sort keeps input order among
  // equals.
  std::ranges::stable_sort(impacts, [](const Impact& a, const Impact& b) {
    return std::tuple(a.upgraded, a.gain) > std::tuple(b.upgraded, b.gain);
  });
  return impacts;
}

PageChanged apply_bought_fact(store::Store& store, DefId def_id) {
  PageChanged report;
  report.kind = "bought";
  const auto card = store.snapshot.gallery.find(def_id);
  // set_name carries the bought card's name, empty when unknown.
  if (card != store.snapshot.gallery.end()) report.set_name = card->second.name.value_or("");
  report.cards_read = 1;
  report.identified = 1;
  const DefId ids[] = {def_id};
  report.impacts = apply_set_facts(store, "bought", ids);
  return report;
}

void reconcile_set_selection(store::Store& store, std::string_view set_key, const std::map<u64, u64>& histogram) {
  store::Snapshot& s = store.snapshot;
  const auto found = s.set_obs.find(std::string(set_key));
  // A missing or unnamed observation is left alone.
  if (found == s.set_obs.end() || found->second.unnamed) return;
  store::SetObs& obs = found->second;

  const auto score_of = [&](DefId id) -> std::optional<u64> {
    const auto card = s.gallery.find(id);
    if (card == s.gallery.end()) return std::nullopt;
    return card->second.score;
  };
  // Counts unselected cards per score; ids missing from the gallery are ignored.
  std::map<u64, u64> boxed;
  for (const DefId id : obs.unselected) {
    if (const auto score = score_of(id)) ++boxed[*score];
  }
  std::map<u64, u64> seen;
  for (const auto& slot : obs.slots) ++seen[slot.points];

  // The page accounts for a points value when the set's cards of that score outnumber its slots
  // of that score by at least the boxed ones.
  std::set<u64> inconsistent;
  // For example, 5 cards of 30 points with 3 slots showing 30 leave room for 2: 2 boxed pass, but
  // 3 boxed mark 30 as inconsistent.
  for (const auto& [points, in_box] : boxed) {
    const auto h = histogram.find(points);
    const u64 cards = h == histogram.end() ? 0 : h->second;
    const auto slots = seen.find(points);
    const u64 shown = slots == seen.end() ? 0 : slots->second;
    if ((cards > shown ? cards - shown : 0) < in_box) inconsistent.insert(points);
  }
  // Nothing changes when every score is accounted for or the page showed no slots.
  if (inconsistent.empty() || obs.slots.empty()) return;
  const auto before = obs.unselected.size();
  std::erase_if(obs.unselected, [&](DefId id) {
    const auto score = score_of(id);
    return score && inconsistent.contains(*score);
  });
  // Marked unsaved only when a card was actually removed.
  if (obs.unselected.size() != before) store.unsaved_changes = true;
}

std::optional<SwapAdvice> swap_preview(const std::optional<SwapDetails>& details, const store::Store& store,
                                       std::string_view set_key, std::span<const GridCard> page_cards,
                                       std::span<const NameCandidate> candidates) {
  // Both point values are needed; the base delta plus the left points must then equal the right
  // points, e.g. 15 + 20 = 35.
  if (!details || !details->left_points || !details->right_points) return std::nullopt;
  const SwapDetails& d = *details;
  const u32 left_points = *d.left_points;
  const u32 right_points = *d.right_points;
  if (d.base_delta + static_cast<i64>(left_points) != static_cast<i64>(right_points)) return std::nullopt;
  const store::Snapshot& s = store.snapshot;
  const auto found = s.set_obs.find(std::string(set_key));
  // Only a verified observation is modelled.
  if (found == s.set_obs.end() || !found->second.verified) return std::nullopt;
  const store::SetObs& obs = found->second;
  const auto& db = gallery_sets::set_database();
  const SetDef* set = gallery_sets::find_set(db, set_key);
  const CategoryDef* category = set ? gallery_sets::find_category(db, set->category) : nullptr;
  if (!category || obs.slots.empty()) return std::nullopt;

  // The grid cards that can be the one offered, by name.
  std::set<DefId> offered;
  for (const GridCard& g : page_cards) {
    // A grid card showing other points is skipped; one showing no points is still matched by name.
    if (g.points && *g.points != right_points) continue;
    const auto c = find_card_by_name(g, candidates);
    if (c && c->score == right_points) offered.insert(c->def_id);
  }

  const FirstOwnerFacts facts = FirstOwnerFacts::of(s);
  const auto cards = gallery_sets::collected_set_cards(s.gallery, *set, category->club_leagues, s.team_links);
  const model::ModelSlots slots = model::build_model_slots(cards, &obs);
  const std::vector<ModelCard> models = model::slots_to_model_cards(slots, facts);
  const std::size_t lineup_len = slots.lineup_len;
  std::vector<const ModelCard*> lineup;
  for (std::size_t p = 0; p < lineup_len; ++p) lineup.push_back(&models[p]);
  const i64 current = static_cast<i64>(total_of(lineup));
  // Score with the card from slot c in lineup position p, restoring the lineup afterwards.
  const auto total = [&](std::size_t p, std::size_t c) {
    const ModelCard* out = std::exchange(lineup[p], &models[c]);
    const i64 t = static_cast<i64>(total_of(lineup));
    lineup[p] = out;
    return t;
  };

  std::vector<std::size_t> highlighted;  // bench slots that can be the offered card
  for (std::size_t c = lineup_len; c < slots.slots.size(); ++c) {
    const auto* card_slot = std::get_if<model::CardSlot>(&slots.slots[c]);
    if (!card_slot) continue;
    const store::GalleryCard& card = *card_slot->card;
    if (card.score != right_points) continue;
    if (d.right_rating && card.rating != u64{*d.right_rating}) continue;
    if (d.right_position && card.position != d.right_position) continue;
    // With no name match at all, every card passing the other tests is kept.
    if (!offered.empty() && !offered.contains(card.def_id)) continue;
    highlighted.push_back(c);
  }
  std::vector<std::size_t> outgoing;  // lineup positions that can be the card taken out
  for (std::size_t p = 0; p < lineup_len; ++p) {
    if (model::slot_score(slots.slots[p]) == left_points) outgoing.push_back(p);
  }
  // No lineup card has the left points, so the swap cannot be placed.
  if (outgoing.empty()) return std::nullopt;

  std::size_t out = outgoing.front();
  std::optional<i64> model_delta;
  // Only a single highlighted candidate gives a model delta: the first outgoing position that
  // reproduces the in-game delta is used, and the first position otherwise.
  if (highlighted.size() == 1) {
    const std::size_t h = highlighted.front();
    const auto shows_delta = std::ranges::find_if(outgoing, [&](std::size_t b) { return total(b, h) - current == d.total_delta; });
    if (shows_delta != outgoing.end()) out = *shows_delta;
    model_delta = total(out, h) - current;
  }
  // With no bench slots there is nothing to advise, even when a model delta was found.
  if (slots.slots.size() == lineup_len) return std::nullopt;

  std::size_t best = lineup_len;
  i64 best_total = total(out, best);
  for (std::size_t c = lineup_len + 1; c < slots.slots.size(); ++c) {
    const i64 t = total(out, c);
    // On equal totals the later bench slot wins.
    if (t >= best_total) {  // the later slot on equal totals
      best = c;
      best_total = t;
    }
  }

  SwapAdvice advice;
  advice.set_key = set->key;
  advice.set_name = set->name;
  advice.ingame_delta = d.total_delta;
  advice.model_delta = model_delta;
  // Exact when the model's current total equals the in-game total minus its delta.
  advice.model_exact = current == static_cast<i64>(d.total) - d.total_delta;
  advice.best_gain = best_total - current;
  // A best card is named only when it gains at least one point.
  if (advice.best_gain >= 1) advice.best = model::set_card_from_slot(slots.slots[best], facts, s.prices, &obs);
  advice.highlighted_is_best = highlighted.size() == 1 && total(out, highlighted.front()) >= best_total;
  advice.identified = obs.identified.size();
  advice.slots = obs.slots.size();

  const std::string model_text = model_delta ? "Some(" + std::to_string(*model_delta) + ")" : "None";
  // Logged on every advice, with the model delta as Some(n) or None.
  append_tracking_log(store.data_dir,
                      "swap preview " + set->key + ": in-game " + signed_text(d.total_delta) + " \u00b7 model " +
                          model_text + " (exact " + (advice.model_exact ? "true" : "false") + ") \u00b7 best " +
                          debug_name(advice.best ? advice.best->name : std::nullopt) + " " +
                          signed_text(advice.best_gain));
  return advice;
}

}  // namespace kv::gallery
