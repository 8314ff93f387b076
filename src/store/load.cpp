/*
 * Loads the club record at startup: snapshot.json is read (an unreadable one is set aside first),
 * upgraded to the current readings, merged with packaged-app copies found under the local app
 * data's Packages folder, and then completed from the capture archive. The record is saved only
 * when the merge or replay changed something, and each packaged copy is renamed only after that
 * save succeeded, so a failed save leaves it to be merged again at the next start. Stored readings
 * are then checked again through the optional hooks, under the store handle's lock. Files are
 * never replaced: every new name is probed with exclusive renames, links or O_EXCL opens.
 */
#include "store/load.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "base/clock.hpp"
#include "base/fs.hpp"
#include "base/tracking_log.hpp"
#include "json/json.hpp"
#include "store/capture.hpp"
#include "store/snapshot_json.hpp"

namespace kv::store {

namespace fs = std::filesystem;

namespace {

// The names in a folder, sorted; none when it cannot be listed.
std::optional<std::vector<std::string>> list_names(const fs::path& folder) {
  // readdir gives names in no set order; the sort below makes every caller's walk repeatable.
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool is_plain_file(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Moves from to <folder>/<prefix><ms>.json without ever replacing a file: a name already taken
// moves the time on by 1 ms. The new path, or the reason it failed.
std::expected<fs::path, std::string> move_aside(const fs::path& from, const fs::path& folder, std::string_view prefix) {
  // Up to 1000 names are tried, one millisecond apart: when "<prefix>5000.json" is taken,
  // "<prefix>5001.json" is tried next.
  u64 ms = now_ms();
  int err = 0;
  for (int attempt = 0; attempt < 1000; ++attempt, ++ms) {
    const fs::path to = folder / (std::string(prefix) + std::to_string(ms) + ".json");
    // RENAME_NOREPLACE makes the rename fail with EEXIST instead of replacing a taken name.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
    err = errno;
    if (err == EEXIST) continue;
    // EINVAL or ENOSYS means the flag itself is not supported, so the hard link is tried; any
    // other error ends the search.
    if (err != EINVAL && err != ENOSYS) break;
    // A file system without no-replace renames: a hard link is just as exclusive.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      // The link is in place, so from has been moved even if unlinking the old name failed.
      return to;
    }
    // EEXIST from link means the name is taken and the next millisecond is tried.
    err = errno;
    if (err != EEXIST) break;
  }
  // After 1000 taken names err is EEXIST, and that is the reason reported.
  return std::unexpected(os_error_text(err));
}

// Writes bytes to a new file <folder>/<prefix><ms>.json, never replacing one; flushed to disk.
std::expected<fs::path, std::string> copy_aside(std::string_view bytes, const fs::path& folder,
                                                std::string_view prefix) {
  u64 ms = now_ms();
  for (int attempt = 0; attempt < 1000; ++attempt, ++ms) {
    const fs::path to = folder / (std::string(prefix) + std::to_string(ms) + ".json");
    // O_EXCL makes the open fail on an existing name, which is how taken names are skipped.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(os_error_text(errno));
    }
    const bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    // errno is saved before close, which could change it.
    const int err = errno;
    ::close(fd);
    if (ok) return to;
    ::unlink(to.c_str());
    return std::unexpected(os_error_text(err));
  }
  // Every one of the 1000 names was taken.
  return std::unexpected(std::string("no free name"));
}

// Copies the regular file from to the new file to; false when to exists or anything fails.
bool copy_new_file(const fs::path& from, const fs::path& to) {
  // Directories and missing files are not copied.
  if (!is_plain_file(from)) return false;
  const auto bytes = read_file_bytes(from);
  if (!bytes) return false;
  // O_EXCL keeps a capture already present in this installation untouched.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = write_all(fd, *bytes);
  ::close(fd);
  // A partly written copy is removed, so the next start can copy it again.
  if (!ok) ::unlink(to.c_str());
  return ok;
}

struct ReadResult {
  Snapshot snapshot;
  std::string bytes;  // of snapshot.json as it stays in place; empty when missing or moved
  // The reason saving is disabled for this run; set only when an unreadable file could neither be
  // moved nor copied aside.
  std::optional<std::string> save_blocked;
};

// Step A: snapshot.json, or an empty record. A file that exists but cannot be read is kept
// aside under another name before anything can be saved over it.
ReadResult read_snapshot_file(const fs::path& data_dir) {
  ReadResult r;
  const fs::path path = data_dir / "snapshot.json";
  struct stat st{};
  // Only ENOENT counts as no file; any other stat failure goes on to the read, and a failed read
  // sets the file aside.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return r;

  auto bytes = read_file_bytes(path);
  if (bytes) {
    // Only a parsed file keeps its bytes, which are later compared with packaged copies to skip
    // identical ones.
    if (auto parsed = parse_snapshot_text(*bytes)) {
      r.snapshot = std::move(*parsed);
      r.bytes = std::move(*bytes);
      return r;
    }
  }
  // Moving frees the name snapshot.json, so the next save writes a fresh file.
  auto kept = move_aside(path, data_dir, "snapshot.unreadable-");
  // The move failed but the bytes were read: a copy under the unreadable- prefix keeps them
  // instead.
  if (!kept && bytes) {
    // The file stays where it is, but a copy of it is safe; the next save may replace it.
    kept = copy_aside(*bytes, data_dir, "snapshot.unreadable-");
    if (kept) r.bytes = std::move(*bytes);
  }
  if (kept) {
    append_tracking_log(data_dir, "startup: snapshot.json could not be read, kept as " + kept->string());
  } else {
    // Neither moved nor copied: saving stays blocked so the unreadable file is never overwritten.
    r.save_blocked = kept.error();
    append_tracking_log(data_dir, "startup: snapshot.json could not be read and could not be kept aside (" +
                                      kept.error() + "); it is left as it is and nothing is saved in this run");
  }
  return r;
}

// Step C: merges every packaged copy that differs from this installation's file and parses;
// the folders merged, in order. Each copy keeps its name until the merge is saved.
std::vector<fs::path> merge_packaged_copies(Snapshot& record, const fs::path& data_dir,
                                            const std::optional<fs::path>& local_app_data,
                                            const std::string& own_bytes) {
  std::vector<fs::path> merged;
  // A data_dir ending in a separator has an empty filename: for "/a/Club/" the name is taken from
  // "/a/Club", giving "Club".
  const std::string name = data_dir.filename().empty() ? data_dir.parent_path().filename().string()
                                                       : data_dir.filename().string();
  if (!local_app_data || name.empty()) return merged;
  for (const fs::path& folder : find_packaged_snapshots(*local_app_data / "Packages", name)) {
    const fs::path file = folder / "snapshot.json";
    const auto bytes = read_file_bytes(file);
    // A copy byte-for-byte equal to this installation's file holds nothing new and is skipped.
    if (!bytes || *bytes == own_bytes) continue;
    auto copy = parse_snapshot_bytes(*bytes);
    if (!copy) continue;  // tried again at the next start
    // The copy is upgraded first so both records are at the same detector level before merging.
    upgrade_snapshot(*copy);
    merge_packaged_snapshot(record, *copy);
    if (const auto names = list_names(folder / "captures")) {
      std::error_code ec;
      fs::create_directories(data_dir / "captures", ec);
      // Captures already present here are kept, and failed copies are ignored.
      for (const std::string& n : *names) (void)copy_new_file(folder / "captures" / n, data_dir / "captures" / n);
    }
    merged.push_back(folder);
  }
  return merged;
}

// Keys only in the copy are added; for a key in both, copy_wins(copy value, record value) decides
// which is kept.
template <class Map, class Pick>
void merge_by_key(Map& record, const Map& copy, Pick copy_wins) {
  for (const auto& [k, v] : copy) {
    auto [it, fresh] = record.try_emplace(k, v);
    if (!fresh && copy_wins(v, it->second)) it->second = v;
  }
}

// Sorted so two observations compare as multisets of points, whatever their slot order.
std::vector<u32> sorted_points(const SetObs& o) {
  std::vector<u32> points;
  points.reserve(o.slots.size());
  for (const SlotObs& s : o.slots) points.push_back(s.points);
  std::sort(points.begin(), points.end());
  return points;
}

// A copy of a map's keys, for walks that may remove entries.
template <class Map>
std::vector<std::string> keys_of(const Map& m) {
  std::vector<std::string> keys;
  keys.reserve(m.size());
  for (const auto& entry : m) keys.push_back(entry.first);
  return keys;
}

// Removes scanned first-owner marks of the cards, except for cards known to come from a pack.
void drop_scanned_marks(Snapshot& s, const std::set<DefId>& ids) {
  // Cards with a "pack" acquisition keep their scanned mark.
  for (const DefId id : ids) {
    const auto acq = s.acquired.find(id);
    if (acq != s.acquired.end() && acq->second.source == "pack") continue;
    s.first_owner_scanned.erase(id);
  }
}

}  // namespace

std::expected<std::string, std::string> read_file_bytes(const fs::path& path) { return read_file(path); }

void upgrade_snapshot(Snapshot& s) {
  // Records before schema 2 lose their items and first-owner facts.
  if (s.schema < 2) {
    s.items.clear();
    s.first_owner.clear();
    s.schema = 2;
  }
  if (s.fo_detector <= 2) {
    // Older readings took special cards' marks for first-owner marks.
    std::set<DefId> special;
    for (const auto& [id, card] : s.gallery) {
      // A rareflag above 1 marks a special card.
      if (card.rareflag && *card.rareflag > 1) special.insert(id);
    }
    drop_scanned_marks(s, special);
    for (auto& [key, obs] : s.set_obs) {
      // An observation naming any special card in its identified slots is cleared whole, so its
      // lineup is read again.
      const bool touched = std::any_of(obs.identified.begin(), obs.identified.end(),
                                       [&](const auto& slot) { return special.contains(slot.second); });
      if (!touched) continue;
      obs.slots.clear();
      obs.identified.clear();
      obs.ambiguous = 0;
      obs.verified = false;
    }
    saturating_increment(s.first_owner_version);
  }
  // This also runs after the block above, since that block leaves fo_detector unchanged: a record
  // at detector 2 passes both, ends at 4, and its first_owner_version rises by 2.
  if (s.fo_detector <= 3) {
    std::set<DefId> holo;
    for (const auto& [id, card] : s.gallery) {
      if (card.holo) holo.insert(id);
    }
    drop_scanned_marks(s, holo);
    s.fo_detector = 4;
    saturating_increment(s.first_owner_version);
  }
}

void merge_packaged_snapshot(Snapshot& record, const Snapshot& copy) {
  // The copy's items replace the record's only when the copy was synced later.
  if (copy.synced_at && (!record.synced_at || *record.synced_at < *copy.synced_at)) {
    record.items = copy.items;
    record.synced_at = copy.synced_at;
  }
  merge_by_key(record.endpoints, copy.endpoints, [](u64 c, u64 r) { return c > r; });
  record.first_owner.insert(copy.first_owner.begin(), copy.first_owner.end());
  record.first_owner_club_no.insert(copy.first_owner_club_no.begin(), copy.first_owner_club_no.end());
  // A card counted as owned first leaves the club-number list, also when the fact came from the
  // copy.
  std::erase_if(record.first_owner_club_no, [&](DefId id) { return record.first_owner.contains(id); });
  record.first_owner_manual.insert(copy.first_owner_manual.begin(), copy.first_owner_manual.end());
  record.first_owner_scanned.insert(copy.first_owner_scanned.begin(), copy.first_owner_scanned.end());
  record.team_links.insert(copy.team_links.begin(), copy.team_links.end());
  // Owners count as replayed only when both records were replayed.
  record.owners_replayed = record.owners_replayed && copy.owners_replayed;

  const bool copy_gallery_newer =
      copy.gallery_synced_at && (!record.gallery_synced_at || *record.gallery_synced_at < *copy.gallery_synced_at);
  for (const auto& [id, card] : copy.gallery) {
    auto [it, fresh] = record.gallery.try_emplace(id, card);
    if (fresh) continue;
    // Collected is kept if either side has it, even when the newer copy replaces the card.
    const bool collected = it->second.collected || card.collected;
    if (copy_gallery_newer) it->second = card;
    it->second.collected = collected;
  }
  if (copy_gallery_newer) record.gallery_synced_at = copy.gallery_synced_at;

  for (const auto& [key, obs] : copy.set_obs) {
    auto [it, fresh] = record.set_obs.try_emplace(key, obs);
    if (fresh) continue;
    SetObs& kept = it->second;
    const bool later = obs.lineup_at && (!kept.lineup_at || *kept.lineup_at < *obs.lineup_at);
    // The copy wins with a later lineup, or by being verified where the kept one is not.
    const bool copy_wins = later || (!kept.verified && obs.verified);
    const bool same_points = sorted_points(kept) == sorted_points(obs);
    const std::set<DefId> other_unselected = copy_wins ? kept.unselected : obs.unselected;
    if (copy_wins) kept = obs;
    // Unselected cards from the losing side are added only when both observations saw the same
    // points.
    if (same_points) kept.unselected.insert(other_unselected.begin(), other_unselected.end());
  }

  merge_by_key(record.prices, copy.prices, [](const Price& c, const Price& r) { return c.at > r.at; });
  merge_by_key(record.set_list, copy.set_list, [](const ListObs& c, const ListObs& r) { return c.at > r.at; });
  if (copy.summary && (!record.summary || record.summary->at < copy.summary->at)) record.summary = copy.summary;
  merge_by_key(record.flags, copy.flags, [](const FlagSample& c, const FlagSample& r) { return c.n > r.n; });
  // The earlier acquisition is the true one.
  merge_by_key(record.acquired, copy.acquired, [](const Acquired& c, const Acquired& r) { return c.at < r.at; });
  // The sum plus one exceeds both versions unless saturated: 3 and 5 give 9.
  record.first_owner_version = saturating_add(saturating_add(record.first_owner_version, copy.first_owner_version), 1);
}

std::vector<fs::path> find_packaged_snapshots(const fs::path& packages_dir, const std::string& data_folder_name) {
  std::vector<fs::path> out;
  const auto entries = list_names(packages_dir);
  if (!entries) return out;
  for (const std::string& entry : *entries) {
    fs::path folder = packages_dir / entry / "LocalCache" / "Roaming" / data_folder_name;
    struct stat st{};
    // Any file type named snapshot.json counts here; unreadable ones are skipped by the merge.
    if (::stat((folder / "snapshot.json").c_str(), &st) == 0) out.push_back(std::move(folder));
  }
  return out;
}

ReplayResult replay_capture_archive(Store& store) {
  ReplayResult result;
  const fs::path folder = store.data_dir / "captures";
  // Sorted names replay the archive in the order it was written.
  const auto names = list_names(folder);
  if (!names) return result;

  Snapshot& s = store.snapshot;
  // Archive averages are merged only into a store that has none.
  const bool had_averages =
      std::any_of(s.prices.begin(), s.prices.end(), [](const auto& p) { return p.second.avg.has_value(); });
  const bool replay_owners = !s.owners_replayed;
  std::vector<GalleryCard> cards;
  std::set<u64> special_bases;
  std::set<u64> first_owner_bases;

  for (const std::string& name : *names) {
    const bool defid = name.ends_with("_defid.json");
    const bool club = name.ends_with("_club.json");
    const bool market = name.ends_with("_transfermarket.json");
    // Only card-definition, club and transfer-market captures are replayed; other names are
    // skipped.
    if (!defid && !club && !market) continue;
    const auto text = read_file(folder / name);
    if (!text) continue;
    const auto file = json::parse(*text);
    if (!file) continue;
    // A file without a "body" member is read as a null body; static, so the pointer stays valid.
    static const json::Value null_body;
    const json::Value* body = &null_body;
    if (file->is_object()) {
      if (const auto it = file->find("body"); it != file->end()) body = &*it;
    }

    if (defid) {
      std::vector<GalleryCard> found = parse_defid_items(*body);
      cards.insert(cards.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
      continue;
    }
    // Runs for club and market captures alike.
    if (!had_averages) merge_market_averages(store, *body, now_ms());
    if (club && replay_owners) {
      for (const CapturedItem& c : parse_club_items(*body, now_ms())) {
        if (c.asset_id && c.resource_id) {
          // An asset id differing from the resource id marks a special version of the base card
          // asset_id; equal ids with one owner mark the base owned first.
          if (*c.asset_id != *c.resource_id) special_bases.insert(*c.asset_id);
          else if (c.owners == 1u) first_owner_bases.insert(*c.asset_id);
        }
        // The resource id is preferred, the asset id used only when it is missing.
        record_owner_fact(store, c.resource_id ? c.resource_id : c.asset_id, c.owners);
      }
    }
  }

  merge_gallery_cards(store, cards);
  result.gallery_cards = cards.size();

  if (replay_owners) {
    // A special version's base card was never owned first unless proven so.
    for (const u64 id : special_bases) {
      if (first_owner_bases.contains(id)) continue;
      const auto card = s.gallery.find(id);
      if (card != s.gallery.end() && card->second.collected) continue;
      s.first_owner.erase(id);
    }
    s.owners_replayed = true;
    saturating_increment(s.first_owner_version);
    result.owners_replayed = true;
  }
  return result;
}

u64 recheck_stored_readings(Store& store, const LoadHooks& hooks) {
  Snapshot& s = store.snapshot;
  u64 n = 0;
  if (hooks.candidate_scores) {
    // Keys are copied because set_list entries are erased in the second loop.
    for (const std::string& key : keys_of(s.set_obs)) {
      const auto scores = hooks.candidate_scores(s, key);
      if (!scores) continue;
      SetObs& obs = s.set_obs.at(key);
      if (!obs.verified || scores->empty()) continue;
      std::map<u64, u64> cards_by_score;
      for (const u64 score : *scores) ++cards_by_score[score];
      std::map<u64, u64> slots_by_points;
      for (const SlotObs& slot : obs.slots) ++slots_by_points[slot.points];
      // A points value is impossible when it has more slots than cards with that score: two slots
      // of 80 and one card scoring 80 fail.
      const bool impossible = std::any_of(slots_by_points.begin(), slots_by_points.end(), [&](const auto& entry) {
        const auto it = cards_by_score.find(entry.first);
        return it == cards_by_score.end() || entry.second > it->second;
      });
      if (!impossible) continue;
      // The lineup is no longer trusted, so it is read again.
      obs.verified = false;
      obs.identified.clear();
      ++n;
    }
  }
  if (hooks.max_base_points) {
    for (const std::string& key : keys_of(s.set_list)) {
      const auto m = hooks.max_base_points(s, key);
      if (!m) continue;
      const ListObs& row = s.set_list.at(key);
      // A category score is at most four times the set's base points. (m >= 2^32 exceeds any
      // u32 score anyway, and keeps 4 x m from overflowing.)
      if (row.score && *m != 0 && *m < (u64{1} << 32) && 4 * *m < *row.score) {
        // An impossible category score is dropped: with m = 20, a score of 81 exceeds 80 and is
        // removed.
        s.set_list.erase(key);
        ++n;
      }
    }
  }
  return n;
}

StoreHandle load_club_record(const fs::path& data_dir, const LoadOptions& options) {
  ReadResult read = read_snapshot_file(data_dir);
  // Upgraded before merging, the same as each packaged copy.
  upgrade_snapshot(read.snapshot);
  const std::vector<fs::path> merged =
      merge_packaged_copies(read.snapshot, data_dir, options.local_app_data, read.bytes);

  Store store;
  store.snapshot = std::move(read.snapshot);
  store.data_dir = data_dir;
  store.save_blocked = std::move(read.save_blocked);

  const ReplayResult replay = replay_capture_archive(store);
  std::expected<void, std::string> saved;
  // Saved only when the merge or replay changed the record; otherwise saved stays a success and
  // the copies are renamed.
  if (replay.owners_replayed || replay.gallery_cards > 0 || !merged.empty()) saved = save_snapshot(store);
  // A copy is renamed, and so merged only once, when its data is safe in this installation's
  // file; otherwise the next start finds it again.
  for (const fs::path& folder : merged) {
    // Renaming the copy to the merged- prefix keeps find_packaged_snapshots from returning it
    // again.
    if (saved) {
      (void)move_aside(folder / "snapshot.json", folder, "snapshot.merged-");
      append_tracking_log(data_dir,
                          "startup: merged the data kept in " + folder.string() + " (app started from a packaged app)");
    } else {
      append_tracking_log(data_dir, "startup: the data kept in " + folder.string() +
                                        " is merged again at the next start (" + saved.error() + ")");
    }
  }
  StoreHandle handle = make_store_handle(std::move(store));

  const LoadHooks& hooks = options.hooks;
  // Missing hooks are logged, but each present hook still runs.
  if (!hooks.candidate_scores || !hooks.max_base_points) {
    append_tracking_log(data_dir, "startup: strict check of stored readings skipped (no set database)");
  }
  {
    auto lock = handle->lock();
    const u64 n = recheck_stored_readings(*lock, hooks);
    if (n != 0) {
      saturating_increment(lock->snapshot.first_owner_version);
      (void)save_snapshot(*lock);
      lock.unlock();
      append_tracking_log(data_dir, "startup: " + std::to_string(n) +
                                        " stored reading(s) failed the strict check (lineups are read again, "
                                        "impossible category scores dropped)");
    }
  }
  if (!hooks.reprove_first_owner_facts) {
    append_tracking_log(data_dir, "startup: first-owner facts not proven again (no set model)");
    return handle;
  }
  // The remaining hook runs under the lock, which is released before logging.
  auto lock = handle->lock();
  const u64 k = hooks.reprove_first_owner_facts(*lock);
  lock.unlock();
  if (k != 0) {
    append_tracking_log(data_dir, "startup: " + std::to_string(k) + " first-owner fact(s) from selections proven again");
  }
  return handle;
}

}  // namespace kv::store
