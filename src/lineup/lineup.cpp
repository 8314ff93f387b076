/*
 * Names set-page slots by grouping them on their read attributes and matching each group against
 * the cards that fit it. read_set_lineup drops the excluded cards, groups the slots by (points,
 * rating, position), orders the groups most-read first, and then runs Matcher passes. Each pass
 * calls assign on every remaining group and removes the groups it settles; passes repeat while any
 * assignment changed something. Matcher carries the used card ids and the LineupResult from pass
 * to pass. assign_even handles groups whose count of fitting cards equals the slot count (or falls
 * below it for a partial list); assign_single_by_flag handles a lone slot with some other count.
 * Groups still unsettled at the end are counted as ambiguous.
 */
#include "lineup/lineup.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kv::lineup {

namespace {

using store::SlotObs;

// Returns nullptr when the card has no nation or when its nation has no signature.
const std::vector<f32>* signature_of(const FlagMap& flags, const LineupCard& card) {
  if (!card.nation) return nullptr;
  const auto it = flags.find(*card.nation);
  return it == flags.end() ? nullptr : &it->second;
}

u32 read_attributes(const SlotObs& slot) { return (slot.rating ? 1u : 0u) + (slot.position ? 1u : 0u); }

// The state the groups are named against, pass after pass.
class Matcher {
 public:
  Matcher(std::span<const SlotObs> slots, std::vector<const LineupCard*> cards, bool partial, const FlagMap& flags)
      : slots_(slots), cards_(std::move(cards)), partial_(partial), flags_(flags) {}

  // Names the group's slots when its cards allow; false leaves it for a later pass.
  bool assign(const std::vector<u64>& group);

  // This is reset before each pass in read_set_lineup and set by any assignment, which triggers
  // another pass.
  bool changed = false;
  LineupResult result;

 private:
  bool assign_even(const std::vector<u64>& group, const std::vector<const LineupCard*>& fitting, u64 marks);
  bool assign_single_by_flag(u64 slot_index, const std::vector<const LineupCard*>& fitting);
  void name(u64 slot, const LineupCard& card) { result.identified[slot] = card.def_id; }
  void fact(const LineupCard& card, bool mark) { result.first_owner[card.def_id] = mark; }

  std::span<const SlotObs> slots_;
  std::vector<const LineupCard*> cards_;
  // Holds the cards already spoken for. lineup_candidate_fits rejects them, so a group settled
  // earlier narrows what fits later groups.
  std::set<DefId> used_;
  bool partial_;
  const FlagMap& flags_;
};

bool Matcher::assign(const std::vector<u64>& group) {
  // Every slot in a group shares the same points, rating and position (the grouping key), so the
  // first slot decides which cards fit. Flags and first-owner marks still differ from slot to
  // slot.
  const SlotObs& first = slots_[group.front()];
  std::vector<const LineupCard*> fitting;
  for (const LineupCard* card : cards_) {
    if (lineup_candidate_fits(first, used_, *card)) fitting.push_back(card);
  }
  const std::size_t n = group.size();
  const std::size_t k = fitting.size();
  const u64 marks = static_cast<u64>(std::ranges::count_if(group, [&](u64 i) { return slots_[i].first_owner; }));

  // For example, 2 slots with 2 fitting cards go to assign_even. With a partial list, 3 slots and
  // 1 fitting card also go there. If the list is not partial, 2 slots with 3 fitting cards return
  // false and wait for another group to use up a card. One slot with 0 or at least 2 fitting cards
  // goes to the flag test, except that 0 cards with a partial list returns false.
  if (k == n || (partial_ && k > 0 && k < n)) return assign_even(group, fitting, marks);
  if (n > 1 || (k == 0 && partial_)) return false;
  return assign_single_by_flag(group.front(), fitting);
}

// As many cards as slots (or, for a partial candidate list, fewer): the cards are spoken for.
bool Matcher::assign_even(const std::vector<u64>& group, const std::vector<const LineupCard*>& fitting, u64 marks) {
  const std::size_t n = group.size();
  // When every slot is marked, or none is, each fitting card's first-owner fact is known without
  // pairing any slot to a card.
  const bool uniform = marks == 0 || marks == n;
  for (const LineupCard* card : fitting) {
    used_.insert(card->def_id);
    if (uniform) fact(*card, marks != 0);
  }
  changed = true;
  // This is reached only with a partial list. The cards are marked used but no slot is named; all
  // n slots count as ambiguous, and the group is still removed.
  if (fitting.size() < n) {
    result.ambiguous += n;
    return true;
  }
  if (n == 1) {
    name(group.front(), *fitting.front());
    result.singles.insert(group.front());
    return true;
  }

  // Pair slots and cards by their flags, the most certain pair first.
  std::vector<u64> slots_left = group;
  std::vector<const LineupCard*> cards_left = fitting;
  std::vector<std::pair<u64, const LineupCard*>> pairs;
  std::vector<f32> dist(slots_left.size());
  while (!slots_left.empty()) {
    // Here the counts of slots and cards left are always equal, so the last slot and card pair off
    // without a flag test.
    if (slots_left.size() == 1 && cards_left.size() == 1) {
      pairs.emplace_back(slots_left.front(), cards_left.front());
      slots_left.clear();
      cards_left.clear();
      break;
    }
    // A card counts only when every slot left has flag pixels to compare with.
    const bool all_read = std::ranges::all_of(slots_left, [&](u64 s) { return slots_[s].flag.has_value(); });
    std::optional<std::size_t> win_card;
    std::size_t win_slot = 0;
    f32 win_dist = 0;
    // When some slot lacks flag pixels, no card is tried, win_card stays empty and pairing stops.
    for (std::size_t c = 0; all_read && c < cards_left.size(); ++c) {
      const std::vector<f32>* sig = signature_of(flags_, *cards_left[c]);
      if (!sig) continue;
      dist.resize(slots_left.size());
      for (std::size_t s = 0; s < slots_left.size(); ++s) dist[s] = flag_distance(*slots_[slots_left[s]].flag, *sig);
      const std::size_t nearest =
          static_cast<std::size_t>(std::ranges::min_element(dist) - dist.begin());  // the first on ties
      f32 runner_up = INFINITY;
      for (std::size_t s = 0; s < dist.size(); ++s) {
        if (s != nearest) runner_up = std::min(runner_up, dist[s]);
      }
      const f32 d = dist[nearest];
      // The nearest slot must lie within 60 and every other slot must lie more than twice as far
      // away. For example, d=20 is accepted with a runner-up of 45 but rejected with 35.
      const bool acceptable = d <= flag_match_limit && runner_up > flag_margin_factor * d;
      // Among all cards, the one with the smallest accepted distance is paired first; on a tie the
      // earlier card keeps the win.
      if (acceptable && (!win_card || d < win_dist)) {
        win_card = c;
        win_slot = nearest;
        win_dist = d;
      }
    }
    if (!win_card) break;
    pairs.emplace_back(slots_left[win_slot], cards_left[*win_card]);
    slots_left.erase(slots_left.begin() + static_cast<std::ptrdiff_t>(win_slot));
    cards_left.erase(cards_left.begin() + static_cast<std::ptrdiff_t>(*win_card));
  }

  if (pairs.empty()) {
    if (uniform) {
      for (std::size_t i = 0; i < n; ++i) name(group[i], *fitting[i]);
    } else {
      // With mixed marks and no pair found, every slot of the group counts as ambiguous, although
      // its cards stay used.
      result.ambiguous += n;
    }
    return true;
  }
  for (const auto& [slot, card] : pairs) {
    name(slot, *card);
    // Each pair's fact comes from its own slot's mark, which may differ from the group-wide facts
    // skipped above.
    fact(*card, slots_[slot].first_owner);
  }
  // Cards left over get a first-owner fact only when all the unpaired slots carry the same mark.
  if (!slots_left.empty()) {
    const bool mark = slots_[slots_left.front()].first_owner;
    const bool left_uniform = std::ranges::all_of(slots_left, [&](u64 s) { return slots_[s].first_owner == mark; });
    if (left_uniform) {
      for (const LineupCard* card : cards_left) fact(*card, mark);
    }
  }
  // The unpaired slots are counted as ambiguous, yet the group is settled and is not retried.
  result.ambiguous += slots_left.size();
  return true;
}

// One slot and a number of fitting cards other than one: the flag must single one card out.
bool Matcher::assign_single_by_flag(u64 slot_index, const std::vector<const LineupCard*>& fitting) {
  const SlotObs& slot = slots_[slot_index];
  // Without flag pixels the slot stays in the list, and it is retried only if a later pass is
  // triggered by another group.
  if (!slot.flag) return false;
  const std::span<const u8> pixels = *slot.flag;

  const LineupCard* chosen = nullptr;
  for (const LineupCard* card : fitting) {
    if (!flag_within_limit(flags_, pixels, *card)) continue;
    // When two cards both fall within the limit, the flag cannot single either one out.
    if (chosen) return false;
    chosen = card;
  }
  if (!chosen) return false;
  // The signature is known to exist here, because flag_within_limit has just found it.
  const f32 d = flag_distance(pixels, *signature_of(flags_, *chosen));

  for (const LineupCard* other : fitting) {
    if (other == chosen) continue;
    // A card without a nation, or with the chosen card's nation, cannot be told apart by its flag,
    // so either one blocks the naming.
    if (!other->nation || other->nation == chosen->nation) return false;
    const std::vector<f32>* sig = signature_of(flags_, *other);
    if (!sig || sig->empty() || pixels.empty()) return false;
    const f32 od = flag_distance(pixels, *sig);
    // Every other card must lie beyond 60 and more than twice as far as the chosen one. For
    // example, d=40 requires each other card to lie farther than 80.
    if (!(od > flag_match_limit && od > flag_margin_factor * d)) return false;
  }

  name(slot_index, *chosen);
  fact(*chosen, slot.first_owner);
  used_.insert(chosen->def_id);
  changed = true;
  return true;
}

}  // namespace

LineupCard lineup_card(const store::GalleryCard& card) {
  LineupCard out;
  out.nation = card.nation;
  out.position = card.position;
  if (card.rating) out.rating = static_cast<u32>(*card.rating);
  out.def_id = card.def_id;
  out.points = static_cast<u32>(card.score);
  return out;
}

f32 flag_distance(std::span<const u8> pixels, std::span<const f32> sig) {
  const std::size_t n = std::min(pixels.size(), sig.size());
  f32 sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const f32 diff = static_cast<f32>(pixels[i]) - sig[i];
    sum += diff * diff;
  }
  return std::sqrt(sum);
}

bool lineup_candidate_fits(const SlotObs& slot, const std::set<DefId>& used, const LineupCard& card) {
  // Points must always match exactly; the rating and position constrain the card only when they
  // were read on the slot.
  if (card.points != slot.points) return false;
  if (slot.rating && card.rating != slot.rating) return false;
  if (slot.position && card.position != slot.position) return false;
  return !used.contains(card.def_id);
}

bool flag_within_limit(const FlagMap& flags, std::span<const u8> pixels, const LineupCard& card) {
  const std::vector<f32>* sig = signature_of(flags, card);
  return sig && flag_distance(pixels, *sig) <= flag_match_limit;
}

void order_slot_groups(std::span<const SlotObs> slots, std::vector<std::vector<u64>>& groups) {
  // The groups are sorted by descending weight, and the stable sort keeps key order among equal
  // weights. For example, weights 0, 2, 1 become 2, 1, 0.
  std::ranges::stable_sort(groups, std::greater<>(), [&](const std::vector<u64>& g) {
    return read_attributes(slots[g.front()]);
  });
}

LineupResult read_set_lineup(std::span<const SlotObs> slots, std::span<const LineupCard> candidates,
                             const std::set<DefId>& excluded, bool partial, const FlagMap& flags) {
  std::vector<const LineupCard*> cards;
  cards.reserve(candidates.size());
  for (const LineupCard& card : candidates) {
    if (!excluded.contains(card.def_id)) cards.push_back(&card);
  }

  // Slots read alike form one group; groups in key order (unread before read, then ascending).
  using Key = std::tuple<u32, std::optional<u32>, std::optional<std::string>>;
  std::map<Key, std::vector<u64>> by_key;
  // In the map key an unread rating or position (nullopt) orders before any read value.
  for (u64 i = 0; i < slots.size(); ++i) by_key[Key{slots[i].points, slots[i].rating, slots[i].position}].push_back(i);
  std::vector<std::vector<u64>> groups;
  groups.reserve(by_key.size());
  for (auto& [key, group] : by_key) groups.push_back(std::move(group));
  order_slot_groups(slots, groups);

  // Cards used by one group change what fits the next, so pass again while a pass names anything.
  Matcher matcher(slots, std::move(cards), partial, flags);
  do {
    matcher.changed = false;
    // Groups settled earlier in the same pass have already added to used_, so later groups in that
    // pass see fewer fitting cards.
    std::erase_if(groups, [&](const std::vector<u64>& group) { return matcher.assign(group); });
  } while (matcher.changed);
  // Groups that were never settled contribute every one of their slots to the ambiguous count.
  for (const auto& group : groups) matcher.result.ambiguous += group.size();
  return std::move(matcher.result);
}

}  // namespace kv::lineup
