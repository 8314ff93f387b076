/*
 * Builds the summary of one set by reconciling three scores: the model's best selection of the
 * collected cards, the total read on the set's page and the score on the set list. select_best
 * runs lineup matching, builds the model slots with the read lineup pinned in front and searches
 * for the best cards. summarize_set then picks which source's numbers are shown, fills grade and
 * tokens, the lineup, the top missing cards and the in-game details, and pairs lineup cards with
 * better ones as swaps. The put overloads write these structures as JSON objects.
 */
#include "model/set_summary.hpp"

#include <algorithm>
#include <numeric>

#include "model/best_selection.hpp"
#include "store/snapshot_json.hpp"

namespace kv::model {

namespace {

using gallery_sets::GradeStep;

template <class T, class Score>
void sort_by_score(std::vector<T>& v, Score score) {
  // Highest score first; stable, so equal scores keep their input order.
  std::ranges::stable_sort(v, [&](const T& a, const T& b) { return score(a) > score(b); });
}

void sort_cards(std::vector<SetCard>& cards) {
  sort_by_score(cards, [](const SetCard& c) { return c.score; });
}

// The reached step, the next one and the tokens earned, for a set whose slots are filled.
void grade_and_tokens(const std::vector<GradeStep>& ladder, u64 score, bool filled, SetSummary& out) {
  // max_tokens counts every step, whether or not the set is filled.
  for (const auto& step : ladder) out.max_tokens += step.tokens;
  // An unfilled set or an empty ladder leaves grade unset and tokens at 0.
  if (!filled || ladder.empty()) return;
  std::vector<GradeStep> sorted = ladder;
  std::ranges::stable_sort(sorted, [](const GradeStep& a, const GradeStep& b) { return a.score < b.score; });
  const GradeStep* reached = nullptr;
  const GradeStep* next = nullptr;
  for (const auto& step : sorted) {
    // In ascending order, reached ends as the last step whose threshold the score meets, and next
    // as the first step above it.
    if (step.score <= score) reached = &step;
    else if (!next) next = &step;
  }
  GradeInfo info;
  if (reached) info.grade = reached->grade;
  if (next) {
    info.next = *next;
    info.points_to_next = next->score - score;
  }
  out.grade = std::move(info);
  // Tokens are summed over the ladder for every step up to the reached threshold. Example: steps
  // of 100, 200 and 300 points worth 1, 2 and 3 tokens with a score of 250 give the 200 step's
  // grade, next 300, points_to_next 50, tokens 3 and max_tokens 6.
  if (reached) {
    for (const auto& step : ladder) {
      if (step.score <= reached->score) out.tokens += step.tokens;
    }
  }
}

const store::GalleryCard* find_card(std::span<const store::GalleryCard* const> cards, DefId d) {
  // Linear search for the first card with this def id; null when none has it.
  const auto it = std::ranges::find_if(cards, [&](const auto* c) { return c->def_id == d; });
  return it == cards.end() ? nullptr : *it;
}

// A lineup slot whose card was not identified: known by its index, its points, its mark and
// what was read of its rating and position.
SetCard unidentified_slot_card(u64 index, u32 points, bool first_owner, const store::SetObs* set_obs) {
  SetCard out;
  // Index 0 gives the all-ones value, index 2 that value minus 2.
  out.def_id = ~index;
  // Rating and position come from the read slot only when the observation is given and has that
  // index.
  if (set_obs && index < set_obs->slots.size()) {
    out.rating = set_obs->slots[index].rating;
    out.position = set_obs->slots[index].position;
  }
  out.score = points;
  // The read mark is reported as a scan result.
  out.first_owner = first_owner ? FirstOwnerState::scanned : FirstOwnerState::scanned_no;
  out.slot = index;
  return out;
}

}  // namespace

SetCard set_card_from_gallery_card(const store::GalleryCard& card, const FirstOwnerFacts& facts, const Prices& prices) {
  SetCard out;
  out.def_id = card.def_id;
  out.name = card.name;
  out.rating = card.rating;
  out.position = card.position;
  out.score = card.score;
  out.rareflag = card.rareflag;
  out.holo = card.holo;
  out.first_owner = first_owner_state(facts, card.def_id, card.collected);
  // The avg price is preferred and bin is used only when nonzero; price_at is copied whenever the
  // card has a price entry, even if neither price is set.
  if (const auto price = prices.find(card.def_id); price != prices.end()) {
    if (price->second.avg) out.price = price->second.avg;
    else if (price->second.bin != 0) out.price = price->second.bin;
    out.price_at = price->second.at;
  }
  return out;
}

SetCard observed_slot_card(u64 index, const store::SetObs& set_obs) {
  // An index outside the read slots gives 0 points, no mark and no rating or position.
  const bool read = index < set_obs.slots.size();
  return unidentified_slot_card(index, read ? set_obs.slots[index].points : 0,
                                read && set_obs.slots[index].first_owner, &set_obs);
}

SetCard set_card_from_slot(const ModelSlot& slot, const FirstOwnerFacts& facts, const Prices& prices,
                           const store::SetObs* set_obs) {
  if (const auto* card_slot = std::get_if<CardSlot>(&slot))
    return set_card_from_gallery_card(*card_slot->card, facts, prices);
  const auto& observed = std::get<ObservedSlot>(slot);
  return unidentified_slot_card(observed.index, observed.points, observed.first_owner, set_obs);
}

std::optional<MatchedObs> matched_set_obs(std::span<const store::GalleryCard* const> collected,
                                          const store::SetObs* set_obs, const FirstOwnerFacts& facts) {
  // The same gate as build_model_slots: only a verified observation with slots is matched.
  if (!set_obs || !set_obs->verified || set_obs->slots.empty()) return std::nullopt;
  auto match = match_observed_slots(collected, *set_obs, facts);
  if (!match) return std::nullopt;
  // The copy keeps the read slots and totals; only identified is replaced by the match's
  // assignment, and the match status comes along.
  MatchedObs out{*set_obs, match->status};
  out.obs.identified = std::move(match->identified);
  return out;
}

CardsByScore order_by_score(std::span<const store::GalleryCard* const> cards) {
  std::vector<const store::GalleryCard*> ordered(cards.begin(), cards.end());
  sort_by_score(ordered, [](const store::GalleryCard* c) { return c->score; });
  CardsByScore out;
  // The split follows the sorted order, so both halves stay highest score first.
  for (const auto* card : ordered) (card->collected ? out.collected : out.missing).push_back(card);
  return out;
}

std::vector<const ModelCard*> SetSelection::best_cards() const {
  std::vector<const ModelCard*> out;
  out.reserve(best.size());
  // The pointers point into cards, so they hold only while this selection lives and cards is
  // unchanged.
  for (const std::size_t i : best) out.push_back(&cards[i]);
  return out;
}

std::vector<std::size_t> SetSelection::lineup_outs() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < slots.lineup_len; ++i) {
    // Scanning the lineup indices upward keeps the result ascending.
    if (std::ranges::find(best, i) == best.end()) out.push_back(i);
  }
  return out;
}

std::vector<std::size_t> SetSelection::best_intos() const {
  std::vector<std::size_t> out;
  for (const std::size_t i : best) {
    if (i >= slots.lineup_len) out.push_back(i);
  }
  return out;
}

SetSelection select_best(std::span<const store::GalleryCard* const> collected, u64 set_slots,
                         const store::SetObs* set_obs, const FirstOwnerFacts& facts) {
  SetSelection out;
  out.matched = matched_set_obs(collected, set_obs, facts);
  // The matched observation, when there is one, supplies the slot identities; the raw one is used
  // otherwise.
  out.slots = build_model_slots(collected, out.matched ? &out.matched->obs : set_obs);
  out.cards = slots_to_model_cards(out.slots, facts);
  // Lineup indices 0 to lineup_len - 1 are passed to the search as pinned; a 3-slot lineup gives
  // {0, 1, 2}.
  std::vector<std::size_t> pinned(out.slots.lineup_len);
  std::iota(pinned.begin(), pinned.end(), std::size_t{0});
  out.best = search_best_model(out.cards, set_slots, pinned);
  out.score = score_model(out.best_cards());
  return out;
}

SetSummary summarize_set(const gallery_sets::SetDef& set, std::span<const store::GalleryCard* const> cards,
                         const FirstOwnerFacts& facts, const Prices& prices, const store::SetObs* set_obs,
                         const store::ListObs* listed) {
  const auto [collected, missing] = order_by_score(cards);

  const SetSelection sel = select_best(collected, set.slots, set_obs, facts);
  // Later steps read slots through the matched observation when matching succeeded, so matched
  // slots show their cards.
  const store::SetObs* model_obs = sel.matched ? &sel.matched->obs : set_obs;
  const std::size_t lineup_len = sel.slots.lineup_len;
  const ModelScore& best_score = sel.score;

  bool exact = false;
  // The model is checked against the read total only when lineup, identified slots and read slots
  // agree in number and a total was read; exact then says whether the lineup's model cards score
  // exactly that total.
  if (model_obs && model_obs->verified && model_obs->identified.size() == lineup_len &&
      model_obs->identified.size() == model_obs->slots.size() && model_obs->total) {
    std::vector<const ModelCard*> lineup;
    for (std::size_t i = 0; i < lineup_len; ++i) lineup.push_back(&sel.cards[i]);
    exact = score_model(lineup).total == *model_obs->total;
  }

  SetSummary out;
  out.best_model = best_score.total;
  out.key = set.key;
  out.name = set.name;
  out.kind = set.kind;
  out.slots = set.slots;
  out.tracked = gallery_sets::has_criterion(set.filter);
  out.total = cards.size();
  out.missing = missing.size();

  // The game's number wins only when it is above what the model finds.
  const bool game_wins = set_obs && set_obs->verified && set_obs->total && *set_obs->total > best_score.total;
  u64 shown = best_score.total;
  // When the game wins, base and bonus come from the read page, 0 where not read; otherwise they
  // are the model's.
  if (game_wins) {
    shown = *set_obs->total;
    out.base = set_obs->base.value_or(0);
    out.bonus = set_obs->bonus.value_or(0);
  } else {
    out.base = best_score.base;
    out.bonus = best_score.bonus;
  }
  // The list's score overrides only when higher still: model 80, a verified read 90 and listed 95
  // show 95; listed 85 shows 90.
  const bool list_wins = listed && listed->score && *listed->score > shown;
  out.score = list_wins ? *listed->score : shown;
  out.from_ingame = game_wins || list_wins;

  // Filled slots start at the verified read lineup, rise to the list's filled count, and a listed
  // score lifts them to the full slot count. Example: 3 read slots, a list showing 5 filled and a
  // score for a 7-slot set give 7, so the set is complete even with fewer cards collected.
  u64 filled = set_obs && set_obs->verified ? set_obs->slots.size() : 0;
  if (listed && listed->filled && listed->filled->first > filled) filled = listed->filled->first;
  if (listed && listed->score && filled < set.slots) filled = set.slots;
  out.collected = std::max<u64>(filled, collected.size());
  out.complete = out.collected >= set.slots;

  // Tags with a zero count are left out.
  for (const auto& row : best_score.tags) {
    if (row.count > 0) out.tags.push_back(row);
  }
  out.ladder = set.grades;
  // The grade follows the shown score, which may be the game's or the list's, and is given only to
  // a complete set.
  grade_and_tokens(set.grades, out.score, out.complete, out);
  out.verified = set.verified;

  if (game_wins) {
    // When the game's total is shown, the lineup is the one read: slots the page itself named with
    // a collected card show that card, the rest show as observed slots; matched identities are not
    // used here.
    for (u64 i = 0; i < set_obs->slots.size(); ++i) {
      const auto id = set_obs->identified.find(i);
      const store::GalleryCard* card = id == set_obs->identified.end() ? nullptr : find_card(collected, id->second);
      out.lineup.push_back(card ? set_card_from_gallery_card(*card, facts, prices) : observed_slot_card(i, *set_obs));
    }
  } else {
    // Otherwise the lineup is the model's best selection.
    for (const std::size_t i : sel.best) out.lineup.push_back(set_card_from_slot(sel.slots.slots[i], facts, prices, model_obs));
  }
  sort_cards(out.lineup);

  // missing is already highest score first, so these are its first 12 at most.
  for (std::size_t i = 0; i < missing.size() && i < top_missing_limit; ++i)
    out.top_missing.push_back(set_card_from_gallery_card(*missing[i], facts, prices));

  // The in-game details are reported whenever slots were read, verified or not.
  if (set_obs && !set_obs->slots.empty()) {
    IngameResult in;
    in.total = set_obs->total;
    in.base = set_obs->base;
    in.bonus = set_obs->bonus;
    in.verified = set_obs->verified;
    in.slots = set_obs->slots.size();
    in.identified = set_obs->identified.size();
    in.ambiguous = set_obs->ambiguous;
    // Counts collected cards the game listed as left out of the lineup.
    in.in_box = std::ranges::count_if(collected, [&](const auto* c) { return set_obs->unselected.contains(c->def_id); });
    in.user_swapped = set_obs->user_swapped;
    in.seen_at = set_obs->lineup_at;
    in.exact = exact;
    out.ingame = in;
  }
  if (listed) out.listed = *listed;

  // Swaps from the lineup toward the best selection, unless the game already shows at least as much.
  if (!(set_obs && set_obs->total && *set_obs->total >= best_score.total)) {
    // This gate differs from game_wins: it needs no verification and also skips swaps when the
    // read total equals the model's.
    const auto score_of = [&](std::size_t i) { return slot_score(sel.slots.slots[i]); };
    auto outs = sel.lineup_outs();
    std::ranges::stable_sort(outs, [&](std::size_t a, std::size_t b) { return score_of(a) < score_of(b); });
    auto intos = sel.best_intos();
    std::ranges::stable_sort(intos, [&](std::size_t a, std::size_t b) { return score_of(a) > score_of(b); });

    // The weakest lineup card left out pairs with the strongest best card outside the lineup, and
    // so on; the shorter list sets the count. Example: outs scoring 20 and 40 with intos scoring
    // 60 and 50 give 20 for 60 and 40 for 50.
    for (std::size_t k = 0; k < outs.size() && k < intos.size(); ++k) {
      const ModelSlot& out_slot = sel.slots.slots[outs[k]];
      SetCard out_card = set_card_from_slot(out_slot, facts, prices, model_obs);
      // A card that only lineup matching placed is shown as the slot the game showed.
      if (const auto* card_slot = std::get_if<CardSlot>(&out_slot); card_slot && sel.matched) {
        // sel.matched is set only when set_obs is non-null, so set_obs can be read here; the card
        // is shown as the first slot, in slot order, that matching gave it but the page did not
        // name.
        for (const auto& [j, d] : sel.matched->obs.identified) {
          if (d == card_slot->card->def_id && !set_obs->identified.contains(j)) {
            out_card = observed_slot_card(j, *set_obs);
            break;
          }
        }
      }
      out.swaps.push_back({std::move(out_card), set_card_from_slot(sel.slots.slots[intos[k]], facts, prices, model_obs)});
    }
  }
  return out;
}

std::optional<SetSummary> summarize_set_by_key(const gallery_sets::SetsFile& db, const store::Snapshot& snapshot,
                                               std::string_view key) {
  const auto* set = gallery_sets::find_set(db, key);
  // A missing set or category gives none; a missing observation or list row is passed on as null.
  if (!set) return std::nullopt;
  const auto* category = gallery_sets::find_category(db, set->category);
  if (!category) return std::nullopt;
  const auto cards = gallery_sets::set_candidates(*set, *category, snapshot.gallery, snapshot.team_links);
  const auto obs = snapshot.set_obs.find(set->key);
  const auto listed = snapshot.set_list.find(set->key);
  return summarize_set(*set, cards, FirstOwnerFacts::of(snapshot), snapshot.prices,
                       obs == snapshot.set_obs.end() ? nullptr : &obs->second,
                       listed == snapshot.set_list.end() ? nullptr : &listed->second);
}

std::optional<u64> ingame_set_score(const gallery_sets::SetsFile& db, std::string_view key,
                                    const gallery_sets::Gallery& gallery, const FirstOwnerFacts& facts,
                                    const gallery_sets::TeamLinks& team_links, const SetObsMap& set_obs) {
  const auto found = set_obs.find(std::string(key));
  if (found == set_obs.end()) return std::nullopt;
  const store::SetObs& obs = found->second;
  // Only a verified read lineup with slots is scored.
  if (!obs.verified || obs.slots.empty()) return std::nullopt;

  std::map<u64, DefId> assignment;
  // A fully identified lineup is taken as read; otherwise matching must name the cards, and a
  // no_total_match result gives none.
  if (obs.identified.size() == obs.slots.size()) {
    assignment = obs.identified;
  } else {
    const auto* set = gallery_sets::find_set(db, key);
    if (!set) return std::nullopt;
    const auto* category = gallery_sets::find_category(db, set->category);
    if (!category) return std::nullopt;
    const auto collected = gallery_sets::collected_set_cards(gallery, *set, category->club_leagues, team_links);
    auto match = match_observed_slots(collected, obs, facts);
    if (!match || match->status == SlotMatchStatus::no_total_match) return std::nullopt;
    assignment = std::move(match->identified);
  }

  std::vector<ModelCard> lineup;
  lineup.reserve(obs.slots.size());
  for (u64 i = 0; i < obs.slots.size(); ++i) {
    const auto d = assignment.find(i);
    // A slot still unnamed, or named with a card absent from the Gallery, gives none.
    if (d == assignment.end()) return std::nullopt;
    const auto card = gallery.find(d->second);
    if (card == gallery.end()) return std::nullopt;
    // Each card takes the first-owner mark read in its own slot where the record knows nothing
    // definite.
    lineup.push_back(to_model_card_assuming(card->second, obs.slots[i].first_owner, facts));
  }
  return score_cards(lineup).total;
}

// Each put writes one object whose keys are the field names, in declaration order.
void put(json::Writer& w, const SetCard& x) {
  w.begin_object();
  w.member("def_id", x.def_id);
  w.member("name", x.name);
  w.member("rating", x.rating);
  w.member("position", x.position);
  w.member("score", x.score);
  w.member("rareflag", x.rareflag);
  w.member("holo", x.holo);
  w.member("first_owner", x.first_owner);
  w.member("slot", x.slot);
  w.member("price", x.price);
  w.member("price_at", x.price_at);
  w.end_object();
}

void put(json::Writer& w, const SetSwap& x) {
  w.begin_object();
  w.member("out", x.out);
  w.member("into", x.into);
  w.end_object();
}

void put(json::Writer& w, const GradeInfo& x) {
  w.begin_object();
  w.member("grade", x.grade);
  w.member("next", x.next);
  w.member("points_to_next", x.points_to_next);
  w.end_object();
}

void put(json::Writer& w, const IngameResult& x) {
  w.begin_object();
  w.member("total", x.total);
  w.member("base", x.base);
  w.member("bonus", x.bonus);
  w.member("verified", x.verified);
  w.member("slots", x.slots);
  w.member("identified", x.identified);
  w.member("ambiguous", x.ambiguous);
  w.member("in_box", x.in_box);
  w.member("user_swapped", x.user_swapped);
  w.member("seen_at", x.seen_at);
  w.member("exact", x.exact);
  w.end_object();
}

void put(json::Writer& w, const SetSummary& x) {
  w.begin_object();
  w.member("best_model", x.best_model);
  w.member("key", x.key);
  w.member("name", x.name);
  w.member("kind", x.kind);
  w.member("slots", x.slots);
  w.member("tracked", x.tracked);
  w.member("total", x.total);
  w.member("collected", x.collected);
  w.member("missing", x.missing);
  w.member("complete", x.complete);
  w.member("base", x.base);
  w.member("bonus", x.bonus);
  w.member("score", x.score);
  w.member("from_ingame", x.from_ingame);
  w.member("tags", x.tags);
  w.member("grade", x.grade);
  w.member("ladder", x.ladder);
  w.member("tokens", x.tokens);
  w.member("max_tokens", x.max_tokens);
  w.member("verified", x.verified);
  w.member("lineup", x.lineup);
  w.member("top_missing", x.top_missing);
  w.member("ingame", x.ingame);
  w.member("listed", x.listed);
  w.member("swaps", x.swaps);
  w.end_object();
}

}  // namespace kv::model
