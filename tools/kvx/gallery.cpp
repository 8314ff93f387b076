// kvx overview, fold and match: the gallery overview and the name matching over a data folder.
//
//   kvx overview DIR          the GalleryOverview of DIR/snapshot.json, one JSON line
//   kvx fold NAME...          each name folded to plain letters, one per line
//   kvx match DIR NAME...     for each name as read on screen, the Gallery card of DIR/snapshot.json it
//                             names: {"read":NAME,"card":{"def_id","name","rating","score"}} or "card":null
#include <cstdio>
#include <string>
#include <vector>

#include "gallery/names.hpp"
#include "gallery/overview.hpp"
#include "json/json.hpp"
#include "kvx.hpp"
#include "model/gallery_inputs.hpp"

namespace {

using namespace kv;

using kvx::print_line;

int run_overview(kvx::Args args);
const kvx::Subcommand overview_command{"overview", "DIR", "print the gallery overview computed from DIR/snapshot.json",
                                       run_overview};

int run_overview(kvx::Args args) {
  if (args.size() != 1) return kvx::usage_error(overview_command);
  const auto snapshot = kvx::read_snapshot(args[0]);
  if (!snapshot) return kvx::fail(snapshot.error());
  print_line(json::to_string(gallery::build_gallery_overview(model::gallery_inputs_from(*snapshot, 0))));
  return 0;
}

int run_fold(kvx::Args args);
const kvx::Subcommand fold_command{"fold", "NAME...", "print each name folded to plain letters, one per line",
                                   run_fold};

int run_fold(kvx::Args args) {
  if (args.empty()) return kvx::usage_error(fold_command);
  for (const auto& name : args) print_line(gallery::fold_name(name));
  return 0;
}

int run_match(kvx::Args args);
const kvx::Subcommand match_command{"match", "DIR NAME...",
                                    "for each name read on screen, print the Gallery card of DIR/snapshot.json it "
                                    "names (or null)",
                                    run_match};

int run_match(kvx::Args args) {
  if (args.size() < 2) return kvx::usage_error(match_command);
  const auto snapshot = kvx::read_snapshot(args[0]);
  if (!snapshot) return kvx::fail(snapshot.error());
  std::vector<const store::GalleryCard*> cards;
  for (const auto& [id, card] : snapshot->gallery) cards.push_back(&card);
  const auto candidates = gallery::item_candidates(cards);
  for (std::size_t i = 1; i < args.size(); ++i) {
    gallery::GridCard read;
    read.name = args[i];
    const auto found = gallery::find_card_by_name(read, candidates);
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.member("read", read.name);
    w.key("card");
    if (found) {
      w.begin_object();
      w.member("def_id", found->def_id);
      w.member("name", found->name);
      w.member("rating", found->rating);
      w.member("score", found->score);
      w.end_object();
    } else {
      w.null();
    }
    w.end_object();
    print_line(out);
  }
  return 0;
}

}  // namespace
