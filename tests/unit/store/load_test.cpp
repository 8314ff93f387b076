/*
 * Tests the startup load of the club record. load_club_record reads snapshot.json from a data
 * folder, upgrades old layouts, merges copies found in packaged-app folders, replays capture files
 * from the archive and re-checks stored readings through hooks. The tests expect it to save and
 * log only when something changed. The LoadTest fixture builds a temporary data folder with a
 * captures subfolder and a fixed clock, so log lines and kept-aside file names carry predictable
 * timestamps. Each load() call replaces the handle and returns the snapshot read under its lock.
 * Other tests call upgrade_snapshot, merge_packaged_snapshot and find_local_app_data directly.
 */
#include "store/load.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "store/capture.hpp"
#include "store/snapshot_json.hpp"
#include "support/temp_dir.hpp"

namespace kv::store {
namespace {

namespace fs = std::filesystem;

// Smallest text the reader accepts: only the two required members, both empty.
std::string empty_file() { return R"({"items":{},"endpoints":{}})"; }

// Hooks that know no set at all, so the load logs nothing of its own about them.
LoadHooks quiet_hooks() {
  // Every hook answers "unknown": no candidate scores, no maximum, no facts proven again. With
  // these answers the strict re-check and the reprove step have nothing to report, whereas
  // MissingSetModelIsLoggedAndSkipped shows that leaving the hooks unset does produce log lines.
  return LoadHooks{.candidate_scores = [](const Snapshot&, const std::string&) { return std::optional<std::vector<u64>>(); },
                   .max_base_points = [](const Snapshot&, const std::string&) { return std::optional<u64>(); },
                   .reprove_first_owner_facts = [](Store&) { return u64{0}; }};
}

// Sorted so the expected lists do not depend on directory iteration order. The error_code overload
// yields an empty range instead of throwing, so a missing folder gives an empty list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

class LoadTest : public ::testing::Test {
 protected:
  // dir is declared before data and local, so it is already constructed when these initialisers
  // call dir.path(). The captures folder makes the archive replay run by default. local is used
  // only by tests that set options.local_app_data.
  LoadTest() : data(dir.path() / "app.kestavo"), local(dir.path() / "local") {
    fs::create_directories(data / "captures");
    options.hooks = quiet_hooks();
  }
  // Assigning the handle releases the one from any earlier load in the same test. The returned
  // snapshot is a copy, so it stays valid after later loads.
  Snapshot load() {
    handle = load_club_record(data, options);
    return handle->lock()->snapshot;
  }
  std::string log() const { return kvtest::slurp(data / "tracking.log"); }
  // A packaged start's folder under the local root, with a snapshot.json.
  fs::path packaged(const std::string& package, const std::string& text) {
    // Mirrors the layout a packaged start keeps its data in:
    // Packages/<package>/LocalCache/Roaming/app.kestavo under the local root.
    const fs::path folder = local / "Packages" / package / "LocalCache" / "Roaming" / "app.kestavo";
    fs::create_directories(folder);
    kvtest::spit(folder / "snapshot.json", text);
    return folder;
  }

  kvtest::TempDir dir;
  // Milliseconds. Log lines show it in seconds (1700000000), and kept-aside names show the full
  // millisecond value.
  TestClock clock{1'700'000'000'000};
  fs::path data;
  fs::path local;
  LoadOptions options;
  StoreHandle handle;
};

TEST_F(LoadTest, FirstStartOnANewMachine) {
  // No snapshot.json exists yet, so the load starts from an empty record and runs both version
  // steps and the owner-fact replay.
  const Snapshot s = load();
  EXPECT_EQ(s.schema, 2u);
  EXPECT_EQ(s.fo_detector, 4u);
  EXPECT_EQ(s.first_owner_version, 3u);  // two version steps and the owner-fact replay
  EXPECT_TRUE(s.owners_replayed);
  // The saved file must be byte-for-byte the writer's output for the loaded record.
  EXPECT_EQ(kvtest::slurp(data / "snapshot.json"), snapshot_to_json(s));
  EXPECT_FALSE(fs::exists(data / "tracking.log"));
  // A single save is expected: the counter shows one change, not one per step.
  EXPECT_EQ(handle->lock()->change_counter.load(), 1u);

  // The next start finds nothing to do: no save.
  fs::remove(data / "snapshot.json");
  // Rewritten so the timestamp below comes from a write the test made itself; an unchanged
  // timestamp then proves the load did not save.
  kvtest::spit(data / "snapshot.json", snapshot_to_json(s));
  const auto before = fs::last_write_time(data / "snapshot.json");
  EXPECT_EQ(load(), s);
  EXPECT_EQ(handle->lock()->change_counter.load(), 0u);
  EXPECT_EQ(fs::last_write_time(data / "snapshot.json"), before);
}

// Every counter starts at the u64 maximum: 18446744073709551615.
TEST_F(LoadTest, CountersAtTheirTopStayThere) {
  // An old record: both version steps, the owner-fact replay and a capture all raise a counter.
  kvtest::spit(data / "snapshot.json", R"({"items":{},"endpoints":{"/a":18446744073709551615},)"
                                       R"("schema":1,"fo_detector":0,"first_owner_version":18446744073709551615})");
  const Snapshot s = load();
  EXPECT_TRUE(s.owners_replayed);
  // Two version steps and the replay each try to raise this counter; it must stay at the maximum
  // and not wrap to a small number.
  EXPECT_EQ(s.first_owner_version, std::numeric_limits<u64>::max());
  auto record = handle->lock();
  // The capture's path /a matches the endpoint key, so its counter is the one raised. It must also
  // stay at the maximum.
  merge_capture(*record, "https://x.example/a", json::Value(), 1);
  EXPECT_EQ(record->snapshot.endpoints.at("/a"), std::numeric_limits<u64>::max());
}

TEST_F(LoadTest, WithoutAnArchiveFolderNothingIsReplayedOrSaved) {
  fs::remove(data / "captures");
  // Without a captures folder only the two version steps raise the version. The test also expects
  // no snapshot.json to be written.
  const Snapshot s = load();
  EXPECT_FALSE(s.owners_replayed);
  EXPECT_EQ(s.first_owner_version, 2u);
  EXPECT_FALSE(fs::exists(data / "snapshot.json"));
}

TEST_F(LoadTest, UnreadableFilesAreKeptAsideNeverOverwritten) {
  struct Case {
    const char* name;
    std::string content;  // empty: a folder stands where the file should be
  };
  const std::vector<Case> cases = {
      {"trailing garbage", empty_file() + " x"},
      {"not UTF-8", "{\"items\":{},\"endpoints\":{\"\xFF\xFE\":1}}"},
      {"bad JSON", "{\"items\":"},
      {"old form", R"({"schema":1,"items":[]})"},
      {"cannot be read", ""},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh folder, so the log holds exactly that case's one line.
    fs::remove_all(data);
    fs::create_directories(data / "captures");
    // A folder named snapshot.json makes the read fail without any bytes to keep.
    if (c.content.empty()) fs::create_directory(data / "snapshot.json");
    else kvtest::spit(data / "snapshot.json", c.content);
    const Snapshot s = load();
    EXPECT_TRUE(s.items.empty()) << c.name;
    // The kept name carries the clock's millisecond value.
    const fs::path kept = data / "snapshot.unreadable-1700000000000.json";
    EXPECT_EQ(log(), "1700000000 startup: snapshot.json could not be read, kept as " + kept.string() + "\n") << c.name;
    // The folder case has no content to compare.
    if (!c.content.empty()) {
      EXPECT_EQ(kvtest::slurp(kept), c.content) << c.name;
    }
    // The fresh record was saved in its place.
    EXPECT_EQ(kvtest::slurp(data / "snapshot.json"), snapshot_to_json(s)) << c.name;
  }
  // A second unreadable file at the same millisecond never replaces the first one kept.
  kvtest::spit(data / "snapshot.json", "second");
  // The clock has not moved, so the name already used is skipped and the next millisecond,
  // 1700000000001, is taken instead.
  load();
  EXPECT_EQ(kvtest::slurp(data / "snapshot.unreadable-1700000000001.json"), "second");
}

// Makes a folder refuse new entries and renames, also for root (immutable flag). False when this
// machine does not allow it.
bool freeze(const fs::path& folder, bool on) {
  // Mode bits stop an ordinary user from adding or renaming entries. Root ignores them, so for
  // root the immutable flag is set instead.
  if (geteuid() != 0) {
    fs::permissions(folder, on ? fs::perms(0555) : fs::perms(0755));
  } else {
    // The flag ioctls need a descriptor for the folder itself.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes and the others stay
    // as they were.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    // The file system may not support these flags; the caller then skips the test.
    if (!ok) return false;
  }
  // Thawing needs no check.
  if (!on) return true;
  // If a file can still be created, the freeze did not take effect: the probe is removed and false
  // is returned, so the caller skips instead of failing.
  const int probe = ::open((folder / "probe").c_str(), O_WRONLY | O_CREAT, 0644);
  if (probe >= 0) {
    ::close(probe);
    fs::remove(folder / "probe");
    return false;
  }
  return true;
}

TEST_F(LoadTest, AFileThatCannotBeKeptAsideBlocksSavingForTheRun) {
  kvtest::spit(data / "snapshot.json", "\xFF not a record");
  // Created before the freeze: a frozen folder refuses new entries, but lines can still be
  // appended to a file that already exists.
  kvtest::spit(data / "tracking.log", "");
  if (!freeze(data, true)) GTEST_SKIP() << "cannot make a folder read-only here";
  load();
  // Thawed straight after the load so the assertions below can read files and the temporary folder
  // can be removed.
  freeze(data, false);
  EXPECT_NE(log().find("startup: snapshot.json could not be read and could not be kept aside ("), std::string::npos);
  auto store = handle->lock();
  // Because the unreadable file could not be moved aside, saving stays refused for this run so it
  // never overwrites that file.
  EXPECT_TRUE(store->save_blocked);
  EXPECT_FALSE(save_snapshot(*store));
  // The unreadable bytes are still in place.
  EXPECT_EQ(kvtest::slurp(data / "snapshot.json"), "\xFF not a record");
}

TEST_F(LoadTest, APackagedCopyKeepsItsNameUntilItsMergeIsSaved) {
  options.local_app_data = local;
  Snapshot copy;
  copy.schema = 2;
  copy.first_owner = {8};
  // Schema 2 with an unset detector, so the merged first-owner fact survives the later steps.
  const fs::path folder = packaged("A.pkg", snapshot_to_json(copy));
  // Kept so the second load can run in a folder that has room for the save.
  const fs::path roomy = data;
  // The save cannot write its file there; the folder keeps the name the packaged copy is found by.
  data = kvtest::folder_without_room_for_temporaries(dir.path(), "app.kestavo/snapshot.json") / "app.kestavo";
  fs::create_directories(data);

  // The copy is merged in memory even though the save fails.
  EXPECT_EQ(load().first_owner, (std::set<DefId>{8}));
  // The copy keeps its name because its merge was not saved, so the next start finds it again.
  EXPECT_TRUE(fs::exists(folder / "snapshot.json"));
  EXPECT_NE(log().find("startup: the data kept in " + folder.string() + " is merged again at the next start ("),
            std::string::npos);

  // Back to the folder with room: the save now succeeds.
  data = roomy;
  EXPECT_EQ(load().first_owner, (std::set<DefId>{8}));
  // Once the merge is saved, the copy is renamed to snapshot.merged-<milliseconds>.json, so later
  // starts no longer find it.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"snapshot.merged-1700000000000.json"}));
  // The log here is fresh and holds only this load's merge line.
  EXPECT_EQ(log(), "1700000000 startup: merged the data kept in " + folder.string() + " (app started from a packaged app)\n");
}

TEST(UpgradeSnapshot, VersionSteps) {
  Snapshot s;
  s.schema = 1;
  s.fo_detector = 2;
  s.items[1] = Item{.id = 1};
  s.first_owner = {5};
  s.gallery[10] = GalleryCard{.def_id = 10, .rareflag = 3};
  s.gallery[11] = GalleryCard{.def_id = 11, .rareflag = 3};
  s.gallery[12] = GalleryCard{.def_id = 12, .rareflag = 1, .holo = true};
  s.gallery[13] = GalleryCard{.def_id = 13, .rareflag = 1, .holo = true};
  s.first_owner_scanned = {{10, true}, {11, true}, {12, true}, {13, false}, {14, true}};
  s.acquired[11] = Acquired{"pack", 1};
  s.acquired[12] = Acquired{"bought", 1};
  SetObs touched{.slots = {SlotObs{.points = 1}}, .verified = true, .identified = {{10, 14}, {0, 11}}, .ambiguous = 2};
  // Its keys hold def ids of special cards, but its values do not: it stays.
  SetObs by_key{.slots = {SlotObs{.points = 1}}, .verified = true, .identified = {{10, 14}, {11, 15}}, .ambiguous = 1};
  s.set_obs = {{"a", touched}, {"b", by_key}};
  // Starts at schema 1 with detector 2, so every upgrade step applies.
  upgrade_snapshot(s);
  EXPECT_EQ(s.schema, 2u);
  EXPECT_EQ(s.fo_detector, 4u);
  // Two steps, each raising the version by one.
  EXPECT_EQ(s.first_owner_version, 2u);
  // Items and first-owner facts from the old layout are cleared.
  EXPECT_TRUE(s.items.empty() && s.first_owner.empty());
  EXPECT_EQ(s.first_owner_scanned, (std::map<DefId, bool>{{11, true}, {14, true}}));
  // Reading "a" names card 11, a special card in the gallery, among its identified values. It is
  // reset completely: no slots, no identification, unverified, no ambiguity.
  EXPECT_EQ(s.set_obs.at("a"), (SetObs{.verified = false, .ambiguous = 0}));
  EXPECT_EQ(s.set_obs.at("b"), by_key);

  // Only the holo step for detector 3; nothing at 4.
  Snapshot three;
  three.schema = 2;
  three.fo_detector = 3;
  three.items[1] = Item{.id = 1};
  upgrade_snapshot(three);
  EXPECT_EQ(three.first_owner_version, 1u);
  EXPECT_EQ(three.items.size(), 1u);
  // A second upgrade changes nothing, so running it on every start is harmless.
  upgrade_snapshot(three);
  EXPECT_EQ(three.first_owner_version, 1u);
}

TEST(MergePackagedSnapshot, MemberRules) {
  Snapshot r;
  Snapshot c;
  r.synced_at = 100;
  r.items[1] = Item{.id = 1};
  c.synced_at = 50;  // older: the record keeps its items
  c.items[2] = Item{.id = 2};
  r.endpoints = {{"/a", 3}, {"/b", 1}};
  c.endpoints = {{"/a", 1}, {"/b", 4}, {"/c", 2}};
  r.first_owner = {1};
  c.first_owner = {2};
  r.first_owner_club_no = {2, 3};
  c.first_owner_club_no = {1, 4};
  r.first_owner_manual = {{1, true}};
  c.first_owner_manual = {{1, false}, {2, false}};
  r.team_links = {{1, {2}}};
  c.team_links = {{1, {3}}, {2, {1}}};
  r.owners_replayed = true;
  c.owners_replayed = false;
  // The copy's Gallery is newer: its cards win, collected is either one's.
  r.gallery_synced_at = 10;
  c.gallery_synced_at = 20;
  r.gallery[1] = GalleryCard{.def_id = 1, .score = 1, .collected = true};
  c.gallery[1] = GalleryCard{.def_id = 1, .score = 2, .collected = false};
  c.gallery[2] = GalleryCard{.def_id = 2, .score = 3};
  SetObs older{.slots = {SlotObs{.points = 5}, SlotObs{.points = 7}}, .verified = true, .lineup_at = 1, .unselected = {1}};
  SetObs newer{.slots = {SlotObs{.points = 7}, SlotObs{.points = 5}}, .verified = true, .lineup_at = 2, .unselected = {2}};
  SetObs unverified{.slots = {SlotObs{.points = 9}}, .verified = false, .lineup_at = 9, .unselected = {3}};
  SetObs verified{.slots = {SlotObs{.points = 8}}, .verified = true, .unselected = {4}};
  r.set_obs = {{"same", older}, {"flip", unverified}};
  c.set_obs = {{"same", newer}, {"flip", verified}, {"only", older}};
  r.prices = {{1, Price{.bin = 1, .at = 5}}, {2, Price{.bin = 1, .at = 5}}};
  c.prices = {{1, Price{.bin = 2, .at = 6}}, {2, Price{.bin = 2, .at = 5}}, {3, Price{.bin = 3, .at = 1}}};
  r.set_list = {{"k", ListObs{.score = 1, .at = 5}}};
  c.set_list = {{"k", ListObs{.score = 2, .at = 4}}};
  c.summary = SummaryObs{{.level = 3}, 1};
  r.flags = {{1, FlagSample{.sig = {1}, .n = 2}}};
  c.flags = {{1, FlagSample{.sig = {2}, .n = 3}}};
  c.card_flags = {{1, FlagSample{.sig = {2}, .n = 3}}};
  r.acquired = {{1, Acquired{"pack", 10}}, {2, Acquired{"pack", 10}}};
  c.acquired = {{1, Acquired{"sync", 5}}, {2, Acquired{"sync", 10}}};
  r.first_owner_version = 4;
  c.first_owner_version = 6;
  c.schema = 9;

  // Merges copy c into record r member by member; the expectations below spell out each rule.
  merge_packaged_snapshot(r, c);
  EXPECT_EQ(r.synced_at, 100u);
  EXPECT_EQ(r.items.size(), 1u);
  // Each endpoint counter takes the larger value: /a max(3,1)=3, /b max(1,4)=4, and /c comes from
  // the copy.
  EXPECT_EQ(r.endpoints, (std::map<std::string, u64>{{"/a", 3}, {"/b", 4}, {"/c", 2}}));
  EXPECT_EQ(r.first_owner, (std::set<DefId>{1, 2}));
  // The club_no union {1,2,3,4} loses 1 and 2, which the first_owner union {1,2} proves.
  EXPECT_EQ(r.first_owner_club_no, (std::set<DefId>{3, 4}));
  // On a shared key the record's manual answer wins; keys only the copy has are added.
  EXPECT_EQ(r.first_owner_manual, (std::map<DefId, bool>{{1, true}, {2, false}}));
  // The record keeps its own list for a shared key; the copy only adds new keys.
  EXPECT_EQ(r.team_links, (std::map<u64, std::vector<u64>>{{1, {2}}, {2, {1}}}));
  // Stays true only if both sides had replayed.
  EXPECT_FALSE(r.owners_replayed);
  // Newer gallery sync (20 > 10): the copy's card wins, and collected is true if either side had
  // it.
  EXPECT_EQ(r.gallery.at(1), (GalleryCard{.def_id = 1, .score = 2, .collected = true}));
  EXPECT_EQ(r.gallery.at(2).score, 3u);
  EXPECT_EQ(r.gallery_synced_at, 20u);
  // Same points in a different order (5,7 and 7,5) count as the same lineup: the later lineup_at
  // wins and the unselected sets are joined.
  EXPECT_EQ(r.set_obs.at("same").lineup_at, 2u);
  EXPECT_EQ(r.set_obs.at("same").unselected, (std::set<DefId>{1, 2}));
  // A verified reading beats an unverified one even with an older lineup_at.
  EXPECT_EQ(r.set_obs.at("flip"), verified);  // different points: no unselected shared
  EXPECT_EQ(r.set_obs.at("only"), older);
  // Prices: the later at wins, a tie keeps the record's, and new ids are added.
  EXPECT_EQ(r.prices.at(1).bin, 2u);
  EXPECT_EQ(r.prices.at(2).bin, 1u);  // ties keep the record's
  EXPECT_EQ(r.prices.at(3).bin, 3u);
  // The record's list reading is kept because it is newer (5 > 4).
  EXPECT_EQ(r.set_list.at("k").score, 1u);
  // The copy's summary is taken when the record has none.
  EXPECT_EQ(r.summary->level, 3u);
  // The flag sample with more samples (3 > 2) wins.
  EXPECT_EQ(r.flags.at(1).n, 3u);
  // The copy's card_flags are not taken at all.
  EXPECT_TRUE(r.card_flags.empty());
  // The earlier acquisition wins (5 < 10); a tie keeps the record's.
  EXPECT_EQ(r.acquired.at(1), (Acquired{"sync", 5}));
  EXPECT_EQ(r.acquired.at(2), (Acquired{"pack", 10}));
  // Versions add up, plus one for the merge: 4 + 6 + 1 = 11.
  EXPECT_EQ(r.first_owner_version, 11u);
  // After a merge the schema is 0 rather than either side's value.
  EXPECT_EQ(r.schema, 0u);

  // A newer sync brings the copy's items.
  Snapshot newer_items;
  newer_items.synced_at = 200;
  newer_items.items[9] = Item{.id = 9};
  // A newer sync (200 > 100) replaces the item map wholesale: item 1 is gone.
  merge_packaged_snapshot(r, newer_items);
  EXPECT_EQ(r.synced_at, 200u);
  EXPECT_EQ(r.items.size(), 1u);
  EXPECT_TRUE(r.items.contains(9));
}

TEST_F(LoadTest, PackagedCopiesAreMergedOnceInListingOrder) {
  options.local_app_data = local;
  Snapshot own;
  own.schema = 2;
  own.fo_detector = 4;
  own.owners_replayed = true;
  own.synced_at = 10;
  const std::string own_text = snapshot_to_json(own);
  kvtest::spit(data / "snapshot.json", own_text);

  Snapshot a = own;
  a.synced_at = 20;
  a.items[1] = Item{.id = 1, .last_seen = 1};
  a.owners_replayed = false;  // the owner-fact replay runs again
  const fs::path fa = packaged("A.pkg", snapshot_to_json(a));
  // The copy's archive file is copied into this installation's archive and replayed from there.
  fs::create_directories(fa / "captures");
  kvtest::spit(fa / "captures" / "1_x_defid.json", R"({"body":{"itemData":[{"id":77,"isCollected":true}]},"url":"u"})");
  // A name present in both archives keeps this installation's file.
  kvtest::spit(data / "captures" / "0_y.json", "mine");
  kvtest::spit(fa / "captures" / "0_y.json", "theirs");
  Snapshot b = own;
  b.first_owner = {4};
  const fs::path fb = packaged("B.pkg", snapshot_to_json(b));
  // A copy identical to this installation's file is not merged and keeps its name.
  const fs::path same = packaged("C.pkg", own_text);          // identical: left alone
  // An unparsable copy is not merged and keeps its name.
  const fs::path broken = packaged("D.pkg", "{not json");     // unparsable: left alone
  fs::create_directories(local / "Packages" / "E.pkg");      // no copy at all

  const Snapshot s = load();
  // The single item comes from copy a, whose sync (20) is newer than own (10).
  EXPECT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.first_owner, (std::set<DefId>{4}));
  EXPECT_TRUE(s.gallery.contains(77));  // replayed from the archive file copied over
  EXPECT_TRUE(s.owners_replayed);
  // own 0 + (a 0 + 1) + (b 0 + 1) + the owner replay.
  EXPECT_EQ(s.first_owner_version, 3u);
  EXPECT_EQ(kvtest::slurp(data / "captures" / "0_y.json"), "mine");
  EXPECT_EQ(kvtest::slurp(data / "captures" / "1_x_defid.json"), kvtest::slurp(fa / "captures" / "1_x_defid.json"));
  // Only snapshot.json is renamed; the copied archive folder stays.
  EXPECT_EQ(names_in(fa), (std::vector<std::string>{"captures", "snapshot.merged-1700000000000.json"}));
  EXPECT_EQ(names_in(fb), (std::vector<std::string>{"snapshot.merged-1700000000000.json"}));
  EXPECT_TRUE(fs::exists(same / "snapshot.json"));
  EXPECT_TRUE(fs::exists(broken / "snapshot.json"));
  // One line per merged copy, in listing order: A before B.
  EXPECT_EQ(log(), "1700000000 startup: merged the data kept in " + fa.string() + " (app started from a packaged app)\n" +
                       "1700000000 startup: merged the data kept in " + fb.string() + " (app started from a packaged app)\n");
  EXPECT_EQ(kvtest::slurp(data / "snapshot.json"), snapshot_to_json(s));

  // Merged copies are not found again. (The identical one is, and now that this installation's
  // file changed it is no longer identical.)
  std::filesystem::remove(data / "tracking.log");
  // This installation's file was rewritten by the save, so copy C now differs from it and is
  // merged.
  load();
  EXPECT_EQ(log(), "1700000000 startup: merged the data kept in " + same.string() + " (app started from a packaged app)\n");
}

TEST_F(LoadTest, MergedCopiesAreSavedAndLoggedEvenWithoutAnArchive) {
  options.local_app_data = local;
  fs::remove(data / "captures");
  Snapshot copy;
  // Without an archive nothing is replayed, yet the merge alone must still be saved and logged.
  copy.schema = 2;  // an older layout would lose its first-owner facts in the upgrade
  copy.first_owner = {8};
  const fs::path folder = packaged("P", snapshot_to_json(copy));
  const Snapshot s = load();
  EXPECT_EQ(s.first_owner, (std::set<DefId>{8}));
  EXPECT_EQ(kvtest::slurp(data / "snapshot.json"), snapshot_to_json(s));
  EXPECT_NE(log().find("merged the data kept in " + folder.string()), std::string::npos);
}

TEST_F(LoadTest, ArchiveReplay) {
  Snapshot own;
  own.schema = 2;
  own.fo_detector = 4;
  own.first_owner = {300, 400, 500};
  own.gallery[500] = GalleryCard{.def_id = 500, .collected = true};
  kvtest::spit(data / "snapshot.json", snapshot_to_json(own));
  const auto file = [&](const std::string& name, const std::string& body) {
    kvtest::spit(data / "captures" / name, R"({"body":)" + body + R"(,"url":"u"})");
  };
  // Club items: 300 and 500 are bases of special versions, 400 is proven first-owner.
  file("1_ut_club.json", R"({"itemData":[{"id":1,"assetId":300,"resourceId":301,"owners":1},
                              {"id":2,"assetId":400,"resourceId":401,"owners":2},
                              {"id":3,"assetId":400,"resourceId":400,"owners":1},
                              {"id":4,"assetId":500,"resourceId":501,"owners":3},
                              {"id":5,"resourceId":600,"owners":2}]})");
  // The market average is stored under resourceId 9.
  file("2_ut_transfermarket.json", R"({"x":{"resourceId":9,"marketAverage":90}})");
  file("3_ut_defid.json", R"({"itemData":[{"id":700,"isCollected":true}]})");
  // Not matched: the name must end in _club.json.
  file("4_ut_club.json.bak", R"({"itemData":[{"id":9,"resourceId":900,"owners":1}]})");
  // Not matched: the match is case-sensitive.
  file("5_ut_CLUB.json", R"({"itemData":[{"id":9,"resourceId":901,"owners":1}]})");
  // Matched even with no number before the underscore, so 902 is proven.
  file("_club.json", R"({"itemData":[{"id":9,"resourceId":902,"owners":1}]})");
  // Broken JSON and a folder with a matching name are both skipped without failing the load.
  kvtest::spit(data / "captures" / "6_ut_club.json", "{broken");
  fs::create_directory(data / "captures" / "7_dir_club.json");

  const Snapshot s = load();
  // 301 is proven, which removes its base 300. 500 stays because its gallery card is collected.
  // 400 is proven by item 3.
  EXPECT_EQ(s.first_owner, (std::set<DefId>{301, 400, 500, 902}));  // 300 removed; 500 is collected
  EXPECT_EQ(s.first_owner_club_no, (std::set<DefId>{401, 501, 600}));
  EXPECT_TRUE(s.items.empty());  // replay records owner facts, not items
  EXPECT_EQ(s.prices.at(9).avg, 90u);
  EXPECT_TRUE(s.gallery.at(700).collected);
  // Cards replayed from the archive do not count as a gallery sync.
  EXPECT_EQ(s.gallery_synced_at, std::nullopt);
  EXPECT_TRUE(s.owners_replayed);
  // Only the replay raises the version; the record is already at schema 2 and detector 4.
  EXPECT_EQ(s.first_owner_version, 1u);

  // Next start: the owner replay does not run again, averages are not replayed while one is
  // stored, and the card-definition files still are (so the record is saved again).
  Snapshot again = s;
  again.prices.at(9).avg = 1;
  again.first_owner = {1};
  kvtest::spit(data / "snapshot.json", snapshot_to_json(again));
  const Snapshot t = load();
  EXPECT_EQ(t.first_owner, (std::set<DefId>{1}));
  EXPECT_EQ(t.prices.at(9).avg, 1u);
  EXPECT_EQ(t.first_owner_version, 1u);
  // Exactly one save, caused by the card-definition replay.
  EXPECT_EQ(handle->lock()->change_counter.load(), 1u);
}

TEST_F(LoadTest, StrictRecheckOfStoredReadings) {
  Snapshot own;
  own.schema = 2;
  own.fo_detector = 4;
  own.owners_replayed = true;
  // Two slots worth 120 each, but the candidates below hold 120 only once, so this verified
  // reading cannot be right.
  SetObs two_of_120{.slots = {SlotObs{.points = 120}, SlotObs{.points = 120}}, .verified = true, .identified = {{0, 1}}};
  SetObs fits{.slots = {SlotObs{.points = 120}, SlotObs{.points = 80}}, .verified = true, .identified = {{0, 1}}};
  SetObs unverified = two_of_120;
  unverified.verified = false;
  own.set_obs = {{"bad", two_of_120}, {"good", fits}, {"lazy", unverified}, {"empty", two_of_120}, {"gone", two_of_120}};
  own.set_list = {{"high", ListObs{.score = 1000, .at = 1}}, {"edge", ListObs{.score = 1000, .at = 1}},
                  {"empty", ListObs{.score = 1000, .at = 1}}, {"gone", ListObs{.score = 1000, .at = 1}}};
  kvtest::spit(data / "snapshot.json", snapshot_to_json(own));
  fs::remove(data / "captures");

  // "gone" gets no answer and "empty" an empty list; both leave the reading alone.
  options.hooks.candidate_scores = [](const Snapshot&, const std::string& key) -> std::optional<std::vector<u64>> {
    if (key == "gone") return std::nullopt;
    if (key == "empty") return std::vector<u64>{};
    return std::vector<u64>{120, 80, 40};
  };
  // 0 or no answer leaves a list reading alone. "high" is dropped with 240 while "edge" is kept
  // with 250.
  options.hooks.max_base_points = [](const Snapshot&, const std::string& key) -> std::optional<u64> {
    if (key == "gone") return std::nullopt;
    if (key == "empty") return 0;
    return key == "edge" ? 250 : 240;
  };
  u64 reprove_calls = 0;
  // Called once, after the re-check has raised the version to 1. The returned count is what the
  // second log line reports.
  options.hooks.reprove_first_owner_facts = [&](Store& st) {
    ++reprove_calls;
    EXPECT_EQ(st.snapshot.first_owner_version, 1u);  // after the re-check's own raise
    return u64{2};
  };
  const Snapshot s = load();
  // The failed reading loses its verification and identification but keeps its slots, so its
  // lineup is read again.
  EXPECT_FALSE(s.set_obs.at("bad").verified);
  EXPECT_TRUE(s.set_obs.at("bad").identified.empty());
  EXPECT_EQ(s.set_obs.at("bad").slots.size(), 2u);
  EXPECT_EQ(s.set_obs.at("good"), fits);
  EXPECT_EQ(s.set_obs.at("lazy"), unverified);
  EXPECT_EQ(s.set_obs.at("empty"), two_of_120);
  EXPECT_EQ(s.set_obs.at("gone"), two_of_120);
  // Only "high" is dropped; together with "bad" it makes the two failures logged.
  EXPECT_EQ(s.set_list.size(), 3u);
  EXPECT_FALSE(s.set_list.contains("high"));
  EXPECT_EQ(reprove_calls, 1u);
  EXPECT_EQ(kvtest::slurp(data / "snapshot.json"), snapshot_to_json(s));
  EXPECT_EQ(log(),
            "1700000000 startup: 2 stored reading(s) failed the strict check (lineups are read again, impossible "
            "category scores dropped)\n"
            "1700000000 startup: 2 first-owner fact(s) from selections proven again\n");
}

TEST_F(LoadTest, MissingSetModelIsLoggedAndSkipped) {
  // With no hooks set, both steps are skipped and each skip is logged.
  options.hooks = {};
  load();
  EXPECT_EQ(log(),
            "1700000000 startup: strict check of stored readings skipped (no set database)\n"
            "1700000000 startup: first-owner facts not proven again (no set model)\n");
}

TEST(LocalAppData, EnvironmentFirstThenTheGamesProtonPrefix) {
  kvtest::TempDir home;
  // A non-empty environment value is returned as given.
  EXPECT_EQ(find_local_app_data("/x/local", home.path()), fs::path("/x/local"));
  // An empty value, a malformed value or a null pointer falls through to the search under home,
  // which finds nothing yet.
  EXPECT_EQ(find_local_app_data("", home.path()), std::nullopt);
  EXPECT_EQ(find_local_app_data("\xFF", home.path()), std::nullopt);
  EXPECT_EQ(find_local_app_data(nullptr, home.path()), std::nullopt);

  const fs::path steam = home.path() / ".local" / "share" / "Steam";
  const fs::path library = home.path() / "games lib";
  fs::create_directories(steam / "steamapps");
  // The library listing names two library folders, the second of them with a space in its path.
  kvtest::spit(steam / "steamapps" / "libraryfolders.vdf",
               "\"libraryfolders\"\n{\n \"0\"\n {\n  \"path\"  \"" + steam.string() + "\"\n }\n \"1\"\n {\n  \"path\" \"" +
                   library.string() + "\"\n }\n}\n");
  fs::create_directories(library / "steamapps");
  // A manifest whose install folder does not match is ignored.
  kvtest::spit(library / "steamapps" / "appmanifest_111.acf", "\"AppState\"\n{\n \"installdir\" \"Other Game\"\n}\n");
  kvtest::spit(library / "steamapps" / "appmanifest_2669320.acf", "\"AppState\"\n{\n \"installdir\" \"EA SPORTS FC 27\"\n}\n");
  // Manifests alone give nothing: the prefix folder must exist.
  EXPECT_EQ(find_local_app_data(nullptr, home.path()), std::nullopt);  // no prefix yet
  // The compatdata folder carries the number from the matching manifest's file name.
  const fs::path prefix = library / "steamapps" / "compatdata" / "2669320" / "pfx" / "drive_c" / "users" / "steamuser" /
                          "AppData" / "Local";
  fs::create_directories(prefix);
  EXPECT_EQ(find_local_app_data(nullptr, home.path()), prefix);
}

}  // namespace
}  // namespace kv::store
