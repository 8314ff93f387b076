// The in-game rules on the generated heavy club (5,000 Gallery cards, 40 % first owners, every
// league represented): naming the slots of a 20-slot set page, and refreshing the gallery
// overview after one card changed.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "gallery/overview.hpp"
#include "gallery_sets/set_filter.hpp"
#include "lineup/lineup.hpp"
#include "model/score_model.hpp"
#include "model/slot_match.hpp"
#include "support/club_gen.hpp"

namespace {

using namespace kv;

const store::Snapshot& heavy_club() {
  static const store::Snapshot club = kvtest::generate_club({});
  return club;
}

// A set page as the game shows it for a 20-slot set: its best-scored collected cards, points
// always read, the rating mostly, the position often, first-owner marks, flags of nations the
// record has seen; the game's total from the model.
struct SetPage {
  std::string label;
  store::SetObs obs;
  std::vector<lineup::LineupCard> candidates;           // the set's cards, collected or not
  std::vector<const store::GalleryCard*> collected;     // the set's collected cards
  lineup::FlagMap flags;
};

SetPage set_page(std::string_view key, u64 seed, bool points_only = false) {
  const auto& club = heavy_club();
  const auto db = gallery_sets::load_set_database();
  const auto* set = gallery_sets::find_set(db, key);
  const auto* category = gallery_sets::find_category(db, set->category);
  const auto facts = model::FirstOwnerFacts::of(club);
  kvtest::Rng rng(seed);

  SetPage page;
  for (const auto* card : gallery_sets::set_candidates(*set, *category, club.gallery, club.team_links)) {
    page.candidates.push_back(lineup::lineup_card(*card));
    if (card->collected) page.collected.push_back(card);
  }
  std::vector<const store::GalleryCard*> best = page.collected;
  std::ranges::stable_sort(best, std::greater<>(), &store::GalleryCard::score);
  best.resize(std::min<std::size_t>(best.size(), set->slots));

  const auto pixels_of = [](u64 nation) {
    std::vector<u8> px(18);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<u8>((nation * 37 + i * 11) % 256);
    return px;
  };
  std::vector<model::ModelCard> lineup;
  for (const auto* card : best) {
    store::SlotObs slot;
    slot.points = static_cast<u32>(card->score);
    if (!points_only && rng.percent(70) && card->rating) slot.rating = static_cast<u32>(*card->rating);
    if (!points_only && rng.percent(50)) slot.position = card->position;
    slot.first_owner = model::is_first_owner(facts, card->def_id);
    if (!points_only && card->nation) {
      slot.flag = pixels_of(*card->nation);
      if (rng.percent(60)) {
        const auto px = pixels_of(*card->nation);
        page.flags[*card->nation] = std::vector<f32>(px.begin(), px.end());
      }
    }
    page.obs.slots.push_back(slot);
    lineup.push_back(model::to_model_card_assuming(*card, slot.first_owner, facts));
  }
  page.obs.verified = true;
  page.obs.total = static_cast<u32>(model::score_cards(lineup).total);
  page.label = std::string(key) + ": " + std::to_string(page.candidates.size()) + " cards, " +
               std::to_string(page.obs.slots.size()) + " slots" + (points_only ? " (points only)" : "");
  return page;
}

// What applying a set page computes: elimination with flags, then the search against the total
// for the slots left.
void match_page(benchmark::State& state, const SetPage& page) {
  const auto facts = model::FirstOwnerFacts::of(heavy_club());
  u64 named = 0;
  for (auto _ : state) {
    const auto lineup = lineup::read_set_lineup(page.obs.slots, page.candidates, page.obs.unselected,
                                                page.candidates.size() == page.obs.slots.size(), page.flags);
    store::SetObs obs = page.obs;
    obs.identified = lineup.identified;
    const auto match = model::match_observed_slots(page.collected, obs, facts);
    named = match ? match->identified.size() : lineup.identified.size();
    benchmark::DoNotOptimize(match);
  }
  state.SetLabel(page.label + ", " + std::to_string(named) + " named");
}

void BM_LineupMatchClubPage(benchmark::State& state) {
  static const SetPage page = set_page("set-30", 1);  // Arsenal, 20 slots
  match_page(state, page);
}
BENCHMARK(BM_LineupMatchClubPage)->Unit(benchmark::kMicrosecond);

void BM_LineupMatchTotwPage(benchmark::State& state) {
  static const SetPage page = set_page("set-99", 2);  // TOTW, 20 slots, cards from every league
  match_page(state, page);
}
BENCHMARK(BM_LineupMatchTotwPage)->Unit(benchmark::kMicrosecond);

// The hardest page: nothing but points and marks read, so the search does the naming.
void BM_LineupMatchClubPagePointsOnly(benchmark::State& state) {
  static const SetPage page = set_page("set-30", 1, true);
  match_page(state, page);
}
BENCHMARK(BM_LineupMatchClubPagePointsOnly)->Unit(benchmark::kMicrosecond);

void BM_LineupMatchTotwPagePointsOnly(benchmark::State& state) {
  static const SetPage page = set_page("set-99", 2, true);
  match_page(state, page);
}
BENCHMARK(BM_LineupMatchTotwPagePointsOnly)->Unit(benchmark::kMicrosecond);

// The elimination alone with every card of the club offered.
void BM_ReadSetLineupWholeClub(benchmark::State& state) {
  static const SetPage page = set_page("set-99", 3);
  std::vector<lineup::LineupCard> all;
  for (const auto& [id, card] : heavy_club().gallery) all.push_back(lineup::lineup_card(card));
  for (auto _ : state) {
    benchmark::DoNotOptimize(lineup::read_set_lineup(page.obs.slots, all, {}, false, page.flags));
  }
  state.SetLabel("20 slots, " + std::to_string(all.size()) + " cards");
}
BENCHMARK(BM_ReadSetLineupWholeClub)->Unit(benchmark::kMicrosecond);

std::shared_ptr<const model::GalleryInputs> inputs_of(const store::Snapshot& s, u64 counter) {
  return std::make_shared<const model::GalleryInputs>(model::gallery_inputs_from(s, counter));
}

// What the model thread holds the record's lock for: copying the gallery views' inputs.
void BM_SnapshotGalleryInputs(benchmark::State& state) {
  store::Store record;
  record.snapshot = heavy_club();
  const auto shared = store::make_store_handle(std::move(record));
  for (auto _ : state) benchmark::DoNotOptimize(gallery::snapshot_gallery_inputs(*shared));
}
BENCHMARK(BM_SnapshotGalleryInputs)->Unit(benchmark::kMillisecond);

void BM_OverviewFull(benchmark::State& state) {
  const auto db = gallery_sets::load_set_database();
  const auto inputs = inputs_of(heavy_club(), 0);
  for (auto _ : state) benchmark::DoNotOptimize(gallery::build_gallery_overview(db, *inputs));
}
BENCHMARK(BM_OverviewFull)->Unit(benchmark::kMillisecond);

// The model thread's refresh after one changed card: two records that differ in one card of the
// given rarity, refreshed in turn.
void refresh_one_card(benchmark::State& state, const std::function<bool(const store::GalleryCard&)>& pick) {
  store::Snapshot changed = heavy_club();
  const auto it = std::ranges::find_if(changed.gallery, [&](const auto& e) { return pick(e.second); });
  it->second.score += 10;
  const auto a = inputs_of(heavy_club(), 0);
  const auto b = inputs_of(changed, 1);
  gallery::OverviewRefresher refresher;
  refresher.refresh(a);
  bool flip = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(refresher.refresh((flip = !flip) ? b : a));
  }
  state.SetLabel(std::to_string(refresher.last_recomputed()) + " of 128 summaries recomputed");
}

void BM_OverviewRefreshOneClubCard(benchmark::State& state) {
  refresh_one_card(state, [](const store::GalleryCard& c) { return c.collected && c.team && c.team == 1u; });
}
BENCHMARK(BM_OverviewRefreshOneClubCard)->Unit(benchmark::kMillisecond);

void BM_OverviewRefreshOneRareCard(benchmark::State& state) {
  refresh_one_card(state, [](const store::GalleryCard& c) { return c.collected && c.rareflag == 3u && c.league; });
}
BENCHMARK(BM_OverviewRefreshOneRareCard)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
