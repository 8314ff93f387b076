// The set database: the game's Gallery as data. Which sets exist, in which category each stands,
// which cards can fill it, how many slots it has and its grade ladder. The document
// (data/gallery-sets.json) is compiled into the program and never read from or written to disk;
// every caller parses its own copy, so nothing here is shared between threads.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.hpp"
#include "json/json.hpp"

namespace kv::gallery_sets {

// One step of a grade ladder.
struct GradeStep {
  std::string grade;  // "D", "C", "B", "A" or "S"
  u64 score = 0;      // the set score at which the grade is reached
  u64 tokens = 0;     // Gallery tokens of that grade

  bool operator==(const GradeStep&) const = default;
};

// Which Gallery cards belong to a set. The document gives each set exactly one criterion; when
// several are given the first of league, club, any, holo, rarities decides.
struct SetFilter {
  std::optional<u64> league;
  std::optional<u64> club;  // team id, matched with the category's club leagues and team links
  std::vector<u64> rarities;
  bool holo = false;
  bool any = false;

  bool operator==(const SetFilter&) const = default;
};

struct SetDef {
  std::string key;       // "set-" and a number
  std::string name;      // as the game shows it
  std::string category;  // key of its CategoryDef
  std::string kind;      // "club", "league" or "rarity"
  SetFilter filter;
  u64 slots = 0;
  std::vector<GradeStep> grades;  // lowest grade first
  std::string source;
  bool verified = false;  // slots and ladder confirmed in game

  bool operator==(const SetDef&) const = default;
};

struct CategoryDef {
  std::string key;
  std::string name;
  std::vector<u64> club_leagues;  // "clubLeagues": the leagues whose clubs belong here

  bool operator==(const CategoryDef&) const = default;
};

struct SetsFile {
  std::vector<u64> sync_leagues;  // "syncLeagues"
  std::vector<CategoryDef> categories;
  std::vector<SetDef> sets;

  bool operator==(const SetsFile&) const = default;
};

// The embedded document, byte for byte (generated at build time).
std::string_view set_database_text();

// Reads a set database document with the strict JSON reader.
std::expected<SetsFile, std::string> parse_set_database(std::string_view text);

// Parses the embedded document afresh; the caller owns the result. A document that does not
// parse is a broken build: the process ends with "gallery-sets.json is invalid: <reason>".
SetsFile load_set_database();
// The same rule over another document text.
SetsFile load_set_database(std::string_view text);
// The embedded document, parsed once on first use and shared by every reader: it never changes
// while the program runs.
const SetsFile& set_database();

// Lookups by exact (byte-equal) key; null when there is none.
const SetDef* find_set(const SetsFile& db, std::string_view key);
const CategoryDef* find_category(const SetsFile& db, std::string_view key);

// The set of that key from the embedded database, as a copy.
std::optional<SetDef> find_set_by_key(std::string_view key);

// Whether the filter names any criterion at all (a set the program can track).
bool has_criterion(const SetFilter& filter);

void get(const json::Value& v, GradeStep& x);
void get(const json::Value& v, SetFilter& x);
void get(const json::Value& v, SetDef& x);
void get(const json::Value& v, CategoryDef& x);
void get(const json::Value& v, SetsFile& x);

// A ladder step as the interface gets it: grade, score, tokens.
void put(json::Writer& w, const GradeStep& x);

}  // namespace kv::gallery_sets
