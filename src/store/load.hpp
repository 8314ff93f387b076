// Loading the club record at start-up: read snapshot.json (an unreadable one is kept aside, never
// overwritten), bring an old record up to date, merge copies left by packaged starts, replay the
// capture archive, re-check stored set readings against strict rules, re-prove first-owner facts,
// and save when any of these changed the record. Every problem on the way is absorbed: the
// program always starts with some club record.
//
// Runs once on the main thread before any other thread can see the record; the last two steps
// take the record's lock like every later user does.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/store.hpp"

namespace kv::store {

// What the load needs of the set model, passed in so the record does not depend on it. An empty
// hook skips its step, which the tracking log then says.
struct LoadHooks {
  // The scores of the Gallery cards that belong to the set (collected or not), or nothing when
  // the set database has no set with that key.
  std::function<std::optional<std::vector<u64>>(const Snapshot&, const std::string& set_key)> candidate_scores;
  // The set's highest possible base points from those cards, or nothing for an unknown set.
  std::function<std::optional<u64>(const Snapshot&, const std::string& set_key)> max_base_points;
  // Re-proves first-owner facts from stored selections (the lock is held); the number changed.
  std::function<u64(Store&)> reprove_first_owner_facts;
};

struct LoadOptions {
  // The folder that stands for %LOCALAPPDATA%, whose Packages folder may hold copies of
  // snapshot.json from packaged starts; none: there are no packaged copies.
  std::optional<std::filesystem::path> local_app_data;
  LoadHooks hooks;
};

// The whole start-up load on data_dir; the record behind its lock.
StoreHandle load_club_record(const std::filesystem::path& data_dir, const LoadOptions& options);

// Brings a record of an older layout or first-owner reading up to the current versions.
void upgrade_snapshot(Snapshot& s);

// Merges a packaged copy into the loaded record, member by member.
void merge_packaged_snapshot(Snapshot& record, const Snapshot& copy);

// The folders <entry>/LocalCache/Roaming/<data folder name> under packages_dir that hold a
// snapshot.json, in name order of the entries.
std::vector<std::filesystem::path> find_packaged_snapshots(const std::filesystem::path& packages_dir,
                                                           const std::string& data_folder_name);

// A file's bytes, or the reason it could not be read.
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

struct ReplayResult {
  bool owners_replayed = false;  // the one-time owner-fact replay ran
  std::size_t gallery_cards = 0;  // cards found in card-definition files
};
// Replays the capture archive into the record (not yet shared); nothing when it cannot be listed.
ReplayResult replay_capture_archive(Store& store);

// Clears stored set readings and drops set-list scores that the set model proves impossible;
// the number changed. The caller holds the lock. Steps whose hooks are empty are skipped.
u64 recheck_stored_readings(Store& store, const LoadHooks& hooks);

// Where %LOCALAPPDATA% is on this machine: $LOCALAPPDATA (env_value) when set to valid text,
// else the game's Proton prefix under the Steam folders of home, else none.
std::optional<std::filesystem::path> find_local_app_data(const char* env_value, const std::filesystem::path& home);

}  // namespace kv::store
