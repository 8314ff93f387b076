/*
 * Reads the set database document into a SetsFile and looks up sets and categories in it. The get
 * overloads nest: SetsFile reads its categories and sets, and SetDef reads its filter and grade
 * ladder; keys read with required must be present, the rest may be absent. set_database parses the
 * embedded text once into a function-local static that every later call returns, while
 * load_set_database parses afresh on each call and ends the process when parsing fails. The
 * lookups are linear scans returning pointers into the database passed in.
 */
#include "gallery_sets/gallery_sets.hpp"

#include "base/fatal.hpp"

namespace kv::gallery_sets {

void get(const json::Value& v, GradeStep& x) {
  json::ObjectIn in(v);
  in.required("grade", x.grade);
  in.required("score", x.score);
  in.optional("tokens", x.tokens);
}

// All five members are optional, so a filter object with none of them still parses; has_criterion
// is what tells such a set apart.
void get(const json::Value& v, SetFilter& x) {
  json::ObjectIn in(v);
  in.optional("league", x.league);
  in.optional("club", x.club);
  in.optional("rarities", x.rarities);
  in.optional("holo", x.holo);
  in.optional("any", x.any);
}

void get(const json::Value& v, SetDef& x) {
  json::ObjectIn in(v);
  in.required("key", x.key);
  in.required("name", x.name);
  in.required("category", x.category);
  in.required("kind", x.kind);
  in.required("filter", x.filter);
  in.required("slots", x.slots);
  in.optional("grades", x.grades);
  in.optional("source", x.source);
  in.optional("verified", x.verified);
}

void get(const json::Value& v, CategoryDef& x) {
  json::ObjectIn in(v);
  in.required("key", x.key);
  in.required("name", x.name);
  // The document key is camelCase and differs from the field name; renaming either side drops the
  // category's club leagues.
  in.optional("clubLeagues", x.club_leagues);
}

void get(const json::Value& v, SetsFile& x) {
  json::ObjectIn in(v);
  in.required("syncLeagues", x.sync_leagues);
  in.required("categories", x.categories);
  in.required("sets", x.sets);
}

// Only a ladder step has a writer; tokens is written even when it is 0.
void put(json::Writer& w, const GradeStep& x) {
  w.begin_object();
  w.member("grade", x.grade);
  w.member("score", x.score);
  w.member("tokens", x.tokens);
  w.end_object();
}

std::expected<SetsFile, std::string> parse_set_database(std::string_view text) {
  return json::read_text<SetsFile>(text);
}

// Parses anew on every call, so each caller gets its own SetsFile to keep or change.
SetsFile load_set_database() { return load_set_database(set_database_text()); }

const SetsFile& set_database() {
  // A function-local static is initialised once, on the first call, and the language makes that
  // initialisation thread-safe; a broken document ends the process on that first call.
  static const SetsFile db = load_set_database();
  return db;
}

SetsFile load_set_database(std::string_view text) {
  auto db = parse_set_database(text);
  if (!db) fatal("gallery-sets.json is invalid: " + db.error());
  return std::move(*db);
}

// Scans in document order, so with duplicate keys the first wins. The pointer is valid only while
// db lives.
const SetDef* find_set(const SetsFile& db, std::string_view key) {
  for (const auto& set : db.sets) {
    if (set.key == key) return &set;
  }
  return nullptr;
}

const CategoryDef* find_category(const SetsFile& db, std::string_view key) {
  for (const auto& category : db.categories) {
    if (category.key == key) return &category;
  }
  return nullptr;
}

// Copies the entry out of the shared database, so the result can be changed without touching it.
std::optional<SetDef> find_set_by_key(std::string_view key) {
  const SetDef* set = find_set(set_database(), key);
  if (!set) return std::nullopt;
  return *set;
}

// Only presence counts: league 0 is a criterion, while an empty rarities list is not.
bool has_criterion(const SetFilter& filter) {
  return filter.league || filter.club || !filter.rarities.empty() || filter.holo || filter.any;
}

}  // namespace kv::gallery_sets
