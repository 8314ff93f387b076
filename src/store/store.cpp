/*
 * Carries out the club record's save and sync-start steps declared beside `Store`, plus small
 * helpers for first-owner maps, optional JSON text and plain file writes. `save_snapshot` clears
 * the unsaved flag and raises the change counter before it checks the save block, so a blocked or
 * failed save still ends the unsaved state and still tells the gallery views the record changed.
 */
#include "store/store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs.hpp"
#include "store/snapshot_json.hpp"

namespace kv::store {

std::expected<void, std::string> save_snapshot(Store& store) {
  store.unsaved_changes = false;
  store.change_counter.raise();
  if (store.save_blocked) return std::unexpected("save_blocked:" + *store.save_blocked);
  return write_file_atomic_with(store.data_dir / "snapshot.json",
                                [&](int fd) { return write_snapshot_json(fd, store.snapshot); });
}

void save_if_unsaved(Store& store) {
  if (store.unsaved_changes) (void)save_snapshot(store);
}

void begin_sync(Store& store) {
  ++store.sync_generation;
  store.sync_active = true;
  store.sync_abort = false;
  store.block_reason.reset();
  store.sync_uncollected.clear();
}

void id_bool_map_remove(std::map<DefId, bool>& map, DefId id) { map.erase(id); }

json::Value opt_string_value(const std::optional<std::string>& s) {
  return s ? json::Value(*s) : json::Value(nullptr);
}

std::expected<void, std::string> write_file_bytes(const std::filesystem::path& path, std::string bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  if (!write_all(fd, bytes)) {
    // errno is copied before close, which can overwrite it, so the error reported is the write's.
    const int err = errno;
    ::close(fd);
    return std::unexpected(os_error_text(err));
  }
  if (::close(fd) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

}  // namespace kv::store
