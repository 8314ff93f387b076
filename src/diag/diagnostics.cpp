/*
 * Holds the diagnostics session state behind one mutex and manages the dated session folders on
 * disk. Each DiagnosticsState accessor takes the lock and calls expire_locked first, so a session
 * past its deadline reads as off everywhere without any timer. switch_on creates the folder,
 * prunes older sessions and copies tracking.log, and only then starts the state. A folder-creation
 * failure therefore leaves the state untouched. Pictures are numbered from 1 within each session.
 */
#include "diag/diagnostics.hpp"

#include <algorithm>
#include <ctime>
#include <vector>

#include "base/fs.hpp"
#include "base/tracking_log.hpp"

namespace kv::diag {

namespace fs = std::filesystem;

// Only folder_ is cleared. count_ and deadline_ stay until the next start overwrites them.
void DiagnosticsState::expire_locked(MonoTime now) {
  if (folder_ && now >= deadline_) folder_.reset();
}

DiagnosticsCheck DiagnosticsState::active() {
  std::lock_guard lock(mutex_);
  const MonoTime now = mono_now();
  expire_locked(now);
  if (!folder_) return {};
  // expire_locked has already ensured now < deadline_, so this is positive, and it is truncated:
  // with 1.9 s left, 1 is reported.
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline_ - now).count();
  return {true, static_cast<u64>(left)};
}

std::optional<fs::path> DiagnosticsState::folder() {
  std::lock_guard lock(mutex_);
  expire_locked(mono_now());
  return folder_;
}

std::optional<DiagnosticPicture> DiagnosticsState::next_picture() {
  std::lock_guard lock(mutex_);
  expire_locked(mono_now());
  // The cap counts pictures handed out. The 800th call gets 0800.jpg, and every later call gets
  // nothing until start resets count_.
  if (!folder_ || count_ >= max_pictures) return std::nullopt;
  ++count_;
  char name[16];
  // The names are zero-padded to four digits, so they sort in the order taken; the 7th picture is
  // 0007.jpg.
  std::snprintf(name, sizeof name, "%04u.jpg", static_cast<unsigned>(count_));
  return DiagnosticPicture{*folder_, count_, name};
}

void DiagnosticsState::start(fs::path folder, MonoTime deadline) {
  std::lock_guard lock(mutex_);
  folder_ = std::move(folder);
  deadline_ = deadline;
  count_ = 0;
}

void DiagnosticsState::stop() {
  std::lock_guard lock(mutex_);
  folder_.reset();
}

std::string session_folder_name(u64 unix_ms) {
  const std::time_t t = static_cast<std::time_t>(unix_ms / 1000);
  std::tm local{};
  // If the local-time conversion fails, the epoch name is used, which still has the session form.
  if (!::localtime_r(&t, &local)) return "1970-01-01_00-00-00";
  char name[32];
  std::strftime(name, sizeof name, "%Y-%m-%d_%H-%M-%S", &local);
  return name;
}

bool is_session_folder_name(std::string_view name) {
  static constexpr std::string_view form = "dddd-dd-dd_dd-dd-dd";
  if (name.size() != form.size()) return false;
  for (std::size_t i = 0; i < form.size(); ++i) {
    // Each 'd' position must be an ASCII digit and each other position must match the separator
    // exactly.
    if (form[i] == 'd' ? (name[i] < '0' || name[i] > '9') : name[i] != form[i]) return false;
  }
  return true;
}

void prune_sessions(const fs::path& diagnostics_dir, std::size_t keep) {
  std::error_code ec;
  std::vector<fs::path> sessions;
  for (const auto& entry : fs::directory_iterator(diagnostics_dir, ec)) {
    std::error_code type_ec;
    // symlink_status: a link is never taken for the folder it points at.
    if (!fs::is_directory(entry.symlink_status(type_ec))) continue;
    if (!is_session_folder_name(entry.path().filename().string())) continue;
    sessions.push_back(entry.path());
  }
  // A listing error leaves every folder in place. For this fixed, zero-padded form, name order is
  // chronological order.
  if (ec || sessions.size() <= keep) return;
  std::ranges::sort(sessions);
  // Removes the first size minus keep folders: with 5 sessions and keep 3, indices 0 and 1 go.
  for (std::size_t i = 0; i + keep < sessions.size(); ++i) {
    std::error_code remove_ec;
    fs::remove_all(sessions[i], remove_ec);  // removes links inside, never what they point at
  }
}

std::expected<void, std::string> switch_on(const fs::path& data_dir, DiagnosticsState& state) {
  const fs::path diagnostics_dir = data_dir / "diagnostics";
  const fs::path folder = diagnostics_dir / session_folder_name(now_ms());
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  // Pruning runs after the new folder exists, so the new session counts among the three kept.
  prune_sessions(diagnostics_dir, kept_sessions);
  fs::copy_file(data_dir / "tracking.log", folder / "tracking-before.log", fs::copy_options::overwrite_existing, ec);
  // The deadline is on the monotonic clock, so wall-clock changes neither shorten nor lengthen the
  // 30 minutes.
  state.start(folder, mono_now() + session_length);
  append_tracking_log(data_dir, "diagnostics: ON for 30 minutes \u2013 pictures in " + folder.string());
  return {};
}

void switch_off(const fs::path& data_dir, DiagnosticsState& state) {
  state.stop();
  append_tracking_log(data_dir, "diagnostics: OFF");
}

}  // namespace kv::diag
