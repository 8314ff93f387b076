// The set model on a generated heavy club: 5,000 Gallery cards, 40 % of them first owners, every
// league of the set database represented, a few set pages read in game.
#include <benchmark/benchmark.h>

#include "gallery_sets/set_filter.hpp"
#include "model/best_selection.hpp"
#include "model/score_model.hpp"
#include "model/set_summary.hpp"
#include "support/club_gen.hpp"

namespace {

using namespace kv;

// Generated once with the default options on the first call and shared by every benchmark in this
// file, so the club's cost falls before any timing loop starts.
const store::Snapshot& heavy_club() {
  static const store::Snapshot club = kvtest::generate_club({});
  return club;
}

// The model cards of the league set with the most collected cards.
const std::vector<model::ModelCard>& largest_league_set() {
  // Built once: for each league set, the collected cards its filter admits, in the order
  // order_by_score gives them, converted with the club's first-owner facts.
  static const std::vector<model::ModelCard> cards = [] {
    const auto db = gallery_sets::load_set_database();
    const auto& club = heavy_club();
    const auto facts = model::FirstOwnerFacts::of(club);
    std::vector<model::ModelCard> largest;
    for (const auto& set : db.sets) {
      if (set.kind != "league") continue;
      const auto* category = gallery_sets::find_category(db, set.category);
      const auto collected = gallery_sets::collected_set_cards(club.gallery, set, category->club_leagues, club.team_links);
      // A set replaces the current pick only with strictly more collected cards, so on a tie the
      // set met first in the database wins, and the result stays empty if no league set has a
      // collected card.
      if (collected.size() <= largest.size()) continue;
      largest.clear();
      for (const auto* card : model::order_by_score(collected).collected) largest.push_back(model::to_model_card(*card, facts));
    }
    return largest;
  }();
  return cards;
}

void BM_ScoreModel30(benchmark::State& state) {
  const auto& cards = largest_league_set();
  std::vector<const model::ModelCard*> selection;
  // Steps of 7 wrap around the set, spreading the 30 picks over it; with 100 cards they are 0, 7,
  // …, 98, then 105 % 100 = 5, and so on.
  for (std::size_t i = 0; i < 30; ++i) selection.push_back(&cards[i * 7 % cards.size()]);
  for (auto _ : state) benchmark::DoNotOptimize(model::score_model(selection));
}
BENCHMARK(BM_ScoreModel30);

void BM_BestSelectionLargestLeagueSet(benchmark::State& state) {
  const auto& cards = largest_league_set();
  state.SetLabel(std::to_string(cards.size()) + " collected cards, 30 slots");
  for (auto _ : state) benchmark::DoNotOptimize(model::search_best_model(cards, 30));
}
BENCHMARK(BM_BestSelectionLargestLeagueSet)->Unit(benchmark::kMillisecond);

// What the overview does: every set's cards by its filter, then its summary.
void BM_AllSetSummaries(benchmark::State& state) {
  const auto& club = heavy_club();
  const auto facts = model::FirstOwnerFacts::of(club);
  for (auto _ : state) {
    // The database is loaded inside the loop, so each iteration pays for its load as the overview
    // does.
    const auto db = gallery_sets::load_set_database();
    std::size_t n = 0;
    for (const auto& category : db.categories) {
      for (const auto& set : db.sets) {
        // Sets are visited category by category, and each set is summarised once for each category
        // whose key it names.
        if (set.category != category.key) continue;
        const auto cards = gallery_sets::set_candidates(set, category, club.gallery, club.team_links);
        // A set with no in-game observation or list entry is summarised with a null pointer in
        // that place.
        const auto obs = club.set_obs.find(set.key);
        const auto listed = club.set_list.find(set.key);
        benchmark::DoNotOptimize(model::summarize_set(set, cards, facts, club.prices,
                                                      obs == club.set_obs.end() ? nullptr : &obs->second,
                                                      listed == club.set_list.end() ? nullptr : &listed->second));
        ++n;
      }
    }
    // The counter is rewritten on each pass, and every pass gives the same count of summarised
    // sets.
    state.counters["sets"] = static_cast<double>(n);
  }
}
BENCHMARK(BM_AllSetSummaries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
