// kvx sets, summary and shopping: the set database and the set model over a data folder.
//
//   kvx sets                 one line per set in document order: key, category, kind, slots, verified
//   kvx summary DIR KEY      the SetSummary of set KEY from DIR/snapshot.json, one JSON line
//   kvx shopping DIR KEY     the "Buy next" list of set KEY (null when there is none), one JSON line
#include <cstdio>
#include <string>

#include "gallery_sets/gallery_sets.hpp"
#include "json/json.hpp"
#include "kvx.hpp"
#include "model/gallery_inputs.hpp"
#include "model/set_summary.hpp"
#include "model/shopping.hpp"

namespace {

using namespace kv;

int run_sets(kvx::Args args);
const kvx::Subcommand sets_command{"sets", "", "list the sets of the embedded set database: key, category, kind, slots, verified",
                                   run_sets};

int run_sets(kvx::Args args) {
  if (!args.empty()) return kvx::usage_error(sets_command);
  for (const auto& set : gallery_sets::set_database().sets) {
    kvx::print_line(set.key + " " + set.category + " " + set.kind + " " + std::to_string(set.slots) + " " +
               (set.verified ? "true" : "false"));
  }
  return 0;
}

int run_summary(kvx::Args args);
const kvx::Subcommand summary_command{"summary", "DIR KEY",
                                      "print the summary of set KEY computed from DIR/snapshot.json", run_summary};

int run_summary(kvx::Args args) {
  if (args.size() != 2) return kvx::usage_error(summary_command);
  const auto snapshot = kvx::read_snapshot(args[0]);
  if (!snapshot) return kvx::fail(snapshot.error());
  const auto summary = model::summarize_set_by_key(gallery_sets::set_database(), *snapshot, args[1]);
  if (!summary) return kvx::fail("no set \"" + args[1] + "\" in the set database");
  kvx::print_line(json::to_string(*summary));
  return 0;
}

int run_shopping(kvx::Args args);
const kvx::Subcommand shopping_command{"shopping", "DIR KEY",
                                       "print the \"Buy next\" list of set KEY computed from DIR/snapshot.json "
                                       "(null when there is none)",
                                       run_shopping};

int run_shopping(kvx::Args args) {
  if (args.size() != 2) return kvx::usage_error(shopping_command);
  const auto snapshot = kvx::read_snapshot(args[0]);
  if (!snapshot) return kvx::fail(snapshot.error());
  kvx::print_line(json::to_string(model::compute_shopping_list(model::gallery_inputs_from(*snapshot, 0), args[1])));
  return 0;
}

}  // namespace
