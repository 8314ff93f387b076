/*
 * Builds the buy-next list of one set: it splits the set's cards into collected and uncollected
 * ones, finds the best selection of the collected cards, and scores each uncollected card by the
 * points it would add to that selection. Collected cards got recently that the best selection
 * holds but no slot of the game's lineup shows become rows first, each with the points the set
 * would lose without it. When any card is collected, the list also carries the best selection with
 * its counted tags, the in-game total to compare it with, and, for a verified page, the steps that
 * lead from the lineup to it. The put overloads write each result as a JSON object.
 */
#include "model/shopping.hpp"

#include <algorithm>

#include "model/best_selection.hpp"

namespace kv::model {

namespace {

// Scores the cards at the given indices as one selection; the indices must be in range, since span
// indexing does not check them.
u64 total_of(std::span<const ModelCard> cards, std::span<const std::size_t> indices) {
  std::vector<const ModelCard*> selection;
  selection.reserve(indices.size());
  for (const std::size_t i : indices) selection.push_back(&cards[i]);
  return score_model(selection).total;
}

// True when def id d sits in any identified slot of the page; with no page observation nothing
// counts as identified.
bool identified_anywhere(const store::SetObs* obs, DefId d) {
  if (!obs) return false;
  return std::ranges::any_of(obs->identified, [&](const auto& entry) { return entry.second == d; });
}

// Whether a collected card counts as got recently and not yet in the game's lineup.
bool recently_got(const store::GalleryCard& card, const store::Acquired& acquired, const store::SetObs* obs) {
  // With no page observation there is no lineup to compare with, so every collected card with an
  // acquisition record counts as recent.
  if (!obs) return true;
  if (obs->lineup_at && acquired.at < *obs->lineup_at && !obs->slots.empty()) {
    // Acquired before the lineup was read: it may be the card behind an unidentified slot.
    for (std::size_t i = 0; i < obs->slots.size(); ++i) {
      const auto& slot = obs->slots[i];
      // Identified slots already hold a known card, and a slot showing other points cannot hold
      // this one.
      if (obs->identified.contains(i) || slot.points != card.score) continue;
      // A slot with no rating read, or with the card's own rating, could be hiding this card, so
      // the card is not counted as recent.
      if (!slot.rating || card.rating == u64{*slot.rating}) return false;
    }
  }
  // When every slot is identified, a card acquired no later than the lineup reading is not recent;
  // with no reading time, acquired.at is compared with 0.
  if (every_slot_identified(*obs) && !(acquired.at > obs->lineup_at.value_or(0))) return false;
  return true;
}

// Steps from the game's lineup to the best selection, or none when they do not lead there with a
// gain. Each step takes the best of: every into in place of every out, then every into added to a
// free slot.
std::vector<BestSwap> lineup_swaps(const SetSelection& sel, u64 set_slots, const FirstOwnerFacts& facts,
                                   const Prices& prices, const store::SetObs* obs) {
  // The lineup occupies the first lineup_len entries of sel.cards, so current starts as the
  // indices 0 through lineup_len - 1.
  const std::size_t lineup_len = sel.slots.lineup_len;
  auto intos = sel.best_intos();
  // With no card to bring in, or with more than shopping_swap_limit (3) of them, no steps are
  // offered.
  if (intos.empty() || intos.size() > shopping_swap_limit) return {};
  // Each lineup card in outs must be taken out by some step, or no steps are returned.
  auto outs = sel.lineup_outs();

  struct Step {
    std::optional<std::size_t> out;
    std::size_t into;
    i64 gain;
  };
  std::vector<Step> steps;
  std::vector<std::size_t> current(lineup_len);
  for (std::size_t i = 0; i < lineup_len; ++i) current[i] = i;
  u64 current_total = total_of(sel.cards, current);
  i64 sum = 0;

  // Greedy: each round commits the single best move and drops its into (and its out, if any) from
  // the pools, so the loop runs once per into card.
  while (!intos.empty()) {
    struct Choice {
      std::size_t into_at;
      std::optional<std::size_t> out_at;
      std::vector<std::size_t> selection;
      u64 total;
    };
    std::optional<Choice> best;
    auto consider = [&](std::size_t into_at, std::optional<std::size_t> out_at, std::vector<std::size_t> selection) {
      const u64 total = total_of(sel.cards, selection);
      // Strict > keeps the first choice on ties: for each into, the replacements in outs order are
      // tried before the free-slot addition.
      if (!best || total > best->total) best = Choice{into_at, out_at, std::move(selection), total};
    };
    for (std::size_t t = 0; t < intos.size(); ++t) {
      for (std::size_t o = 0; o < outs.size(); ++o) {
        auto selection = current;
        *std::ranges::find(selection, outs[o]) = intos[t];
        consider(t, o, std::move(selection));
      }
      // A free slot exists while the selection is shorter than the set's slot count.
      if (current.size() < set_slots) {
        auto selection = current;
        selection.push_back(intos[t]);
        consider(t, std::nullopt, std::move(selection));
      }
    }
    if (!best) return {};  // nothing left to take out and no free slot
    // The u64 difference is converted to i64, so a step that lowers the total records a negative
    // gain; only the sum has to end positive.
    const i64 gain = static_cast<i64>(best->total - current_total);
    steps.push_back({best->out_at ? std::optional(outs[*best->out_at]) : std::nullopt, intos[best->into_at], gain});
    sum += gain;
    intos.erase(intos.begin() + static_cast<std::ptrdiff_t>(best->into_at));
    if (best->out_at) outs.erase(outs.begin() + static_cast<std::ptrdiff_t>(*best->out_at));
    current = std::move(best->selection);
    current_total = best->total;
  }
  // Example: lineup [0,1,2], 4 slots, intos {3}, outs {1}. Replacing 1 gives [0,3,2] and adding
  // gives [0,1,2,3]; if adding scores higher it wins, the loop ends with out 1 still left, and no
  // steps are returned.
  if (!outs.empty() || sum <= 0) return {};

  std::vector<BestSwap> out;
  for (const auto& step : steps) {
    BestSwap swap;
    // Step indices are positions in sel.cards and are used unchanged as indices into
    // sel.slots.slots.
    if (step.out) swap.out = set_card_from_slot(sel.slots.slots[*step.out], facts, prices, obs);
    swap.into = set_card_from_slot(sel.slots.slots[step.into], facts, prices, obs);
    swap.gain = step.gain;
    out.push_back(std::move(swap));
  }
  return out;
}

}  // namespace

// With a free slot the candidate is simply added. In a full selection it is tried in each position
// in turn, with the original card put back after each try, and the highest total is kept. top
// starts at best_total, so a result that is not above it gives 0.
u64 candidate_gain(const ModelCard& candidate, std::span<const ModelCard* const> best, u64 slots, u64 best_total) {
  std::vector<const ModelCard*> trial(best.begin(), best.end());
  u64 top = best_total;
  if (best.size() < slots) {
    trial.push_back(&candidate);
    top = score_model(trial).total;
  } else {
    for (std::size_t pos = 0; pos < trial.size(); ++pos) {
      trial[pos] = &candidate;
      top = std::max(top, score_model(trial).total);
      trial[pos] = best[pos];
    }
  }
  return top > best_total ? top - best_total : 0;
}

std::optional<ShoppingList> compute_shopping_list(const gallery_sets::SetsFile& db, const GalleryInputs& inputs,
                                                  std::string_view key) {
  const auto* set = gallery_sets::find_set(db, key);
  // An unknown key, or a set whose category is missing, gives no list.
  if (!set) return std::nullopt;
  const auto* category = gallery_sets::find_category(db, set->category);
  if (!category) return std::nullopt;

  const auto facts = inputs.facts();
  const auto cards = gallery_sets::set_candidates(*set, *category, inputs.gallery, inputs.team_links);
  const auto [collected, uncollected] = order_by_score(cards);
  const auto stored = inputs.set_obs.find(set->key);
  const store::SetObs* obs = stored == inputs.set_obs.end() ? nullptr : &stored->second;

  // The best selection of the collected cards; its total is the reference that every gain below is
  // measured against.
  const SetSelection sel = select_best(collected, set->slots, obs, facts);
  const u64 best_total = sel.score.total;
  const auto best_cards = sel.best_cards();

  std::vector<ShoppingEntry> candidates;
  for (const auto* card : uncollected) {
    // At most shopping_candidate_limit (60) cards are scored; excluded cards are skipped without
    // counting toward that limit.
    if (candidates.size() == shopping_candidate_limit) break;
    if (card->rareflag == excluded_candidate_rareflag) continue;
    ModelCard model = to_model_card(*card, facts);
    model.first_owner = false;  // a bought card is never the first owner's
    const u64 gain = candidate_gain(model, best_cards, set->slots, best_total);
    candidates.push_back({set_card_from_gallery_card(*card, facts, inputs.prices), gain, false, std::nullopt});
  }
  // Highest gain first, then the higher card score; stable sorting keeps the input order among
  // full ties.
  std::ranges::stable_sort(candidates, [](const ShoppingEntry& a, const ShoppingEntry& b) {
    if (a.gain != b.gain) return a.gain > b.gain;
    return a.card.score > b.card.score;
  });
  // Only shopping_row_limit (30) candidate rows are kept.
  if (candidates.size() > shopping_row_limit) candidates.resize(shopping_row_limit);

  std::vector<ShoppingEntry> got;
  for (const auto* card : collected) {
    // A card already named in some slot is shown in the lineup, so it gets no got row.
    if (identified_anywhere(obs, card->def_id)) continue;
    const auto acquired = inputs.acquired.find(card->def_id);
    if (acquired == inputs.acquired.end() || !recently_got(*card, acquired->second, obs)) continue;
    // The card must hold a slot of the best selection; sel.best lists slot indices, and only card
    // slots carry a def id.
    const auto holder = std::ranges::find_if(sel.best, [&](std::size_t i) {
      const auto* slot = std::get_if<CardSlot>(&sel.slots.slots[i]);
      return slot && slot->card->def_id == card->def_id;
    });
    if (holder == sel.best.end()) continue;
    // What the set would reach without this card.
    std::vector<ModelCard> without;
    without.reserve(sel.cards.size());
    for (std::size_t i = 0; i < sel.cards.size(); ++i) {
      if (i != *holder) without.push_back(sel.cards[i]);
    }
    // The best selection is searched again over the remaining cards; its indices point into
    // without, so they are scored against without rather than sel.cards.
    const auto best_without = search_best_model(without, set->slots);
    const u64 total_without = total_of(without, best_without);
    // A card whose removal costs nothing gets no row. Example: a best total of 500 and 470 without
    // the card gives a row with gain 30.
    if (total_without < best_total)
      got.push_back({set_card_from_gallery_card(*card, facts, inputs.prices), best_total - total_without, true,
                     acquired->second.source});
  }
  std::ranges::stable_sort(got, [](const ShoppingEntry& a, const ShoppingEntry& b) { return a.gain > b.gain; });

  ShoppingList out;
  out.key = set->key;
  out.name = set->name;
  out.slots = set->slots;
  out.entries = std::move(got);
  // Got rows come first; candidate rows follow, added only while the entry count is not yet
  // shopping_row_limit.
  for (auto& row : candidates) {
    if (out.entries.size() == shopping_row_limit) break;
    out.entries.push_back(std::move(row));
  }
  out.collected = collected.size();
  // On a verified page, collected is raised to at least the number of slots the page shows.
  if (obs && obs->verified) out.collected = std::max<u64>(out.collected, obs->slots.size());
  out.missing = uncollected.size();
  out.score = best_total;
  // With nothing collected there is no selection, so best stays empty.
  if (collected.empty()) return out;

  BestSelection best;
  best.total = sel.score.total;
  best.base = sel.score.base;
  best.bonus = sel.score.bonus;
  for (const auto& row : sel.score.tags) {
    // Only tags that count and carry a positive bonus are listed.
    if (row.counts && row.bonus > 0) best.tags.push_back(row);
  }
  if (obs && obs->verified && obs->total) {
    const u64 read = *obs->total;
    best.ingame = read;
    // A gain over the game is given only when the model's score of the game's own lineup equals
    // the total read from the page; a best total below that read total gives 0.
    if (ingame_set_score(db, set->key, inputs.gallery, facts, inputs.team_links, inputs.set_obs) == read)
      best.gain = best.total > read ? best.total - read : 0;
  }
  const std::size_t lineup_len = sel.slots.lineup_len;
  // The lineup is established on a verified page with every slot identified, or when the slot
  // match did not end in no_total_match. Only then does each card say whether it is in the lineup,
  // which means an index below lineup_len.
  const bool established =
      lineup_len > 0 && ((obs && obs->verified && every_slot_identified(*obs)) ||
                         (sel.matched && sel.matched->status != SlotMatchStatus::no_total_match));
  for (const std::size_t i : sel.best) {
    best.cards.push_back({set_card_from_slot(sel.slots.slots[i], facts, inputs.prices, obs),
                          established ? std::optional(i < lineup_len) : std::nullopt});
  }
  std::ranges::stable_sort(best.cards,
                           [](const SelectionCard& a, const SelectionCard& b) { return a.card.score > b.card.score; });
  // Swaps need a verified page that shows slots, and a non-empty lineup.
  if (obs && obs->verified && !obs->slots.empty() && lineup_len > 0)
    best.swaps = lineup_swaps(sel, set->slots, facts, inputs.prices, obs);
  out.best = std::move(best);
  return out;
}

std::optional<ShoppingList> compute_shopping_list(const GalleryInputs& inputs, std::string_view key) {
  return compute_shopping_list(gallery_sets::set_database(), inputs, key);
}

// Each put writes one JSON object whose keys are the field names.
void put(json::Writer& w, const ShoppingEntry& x) {
  w.begin_object();
  w.member("card", x.card);
  w.member("gain", x.gain);
  w.member("got", x.got);
  w.member("got_source", x.got_source);
  w.end_object();
}

void put(json::Writer& w, const SelectionCard& x) {
  w.begin_object();
  w.member("card", x.card);
  w.member("in_selection", x.in_selection);
  w.end_object();
}

void put(json::Writer& w, const BestSwap& x) {
  w.begin_object();
  w.member("out", x.out);
  w.member("into", x.into);
  w.member("gain", x.gain);
  w.end_object();
}

void put(json::Writer& w, const BestSelection& x) {
  w.begin_object();
  w.member("total", x.total);
  w.member("base", x.base);
  w.member("bonus", x.bonus);
  w.member("ingame", x.ingame);
  w.member("gain", x.gain);
  w.member("cards", x.cards);
  w.member("tags", x.tags);
  w.member("swaps", x.swaps);
  w.end_object();
}

void put(json::Writer& w, const ShoppingList& x) {
  w.begin_object();
  w.member("key", x.key);
  w.member("name", x.name);
  w.member("slots", x.slots);
  w.member("collected", x.collected);
  w.member("missing", x.missing);
  w.member("score", x.score);
  w.member("entries", x.entries);
  w.member("best", x.best);
  w.end_object();
}

}  // namespace kv::model
