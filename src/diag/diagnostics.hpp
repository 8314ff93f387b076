// Diagnostics mode: a 30-minute session, switched on by the user, during which the tracking loop
// keeps a numbered picture of every page it reads in the session's folder
// (diagnostics/YYYY-MM-DD_HH-MM-SS in the data folder, local time), beside a copy of tracking.log
// as it stood when the session began. At most three session folders are kept.
//
// Threads: the commands run on the main thread, the tracking loop asks from its own; the state
// has its own small lock, held only for a few reads and assignments.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/diagnostics.hpp"

namespace kv::diag {

inline constexpr auto session_length = std::chrono::seconds(1800);
inline constexpr u32 max_pictures = 800;
inline constexpr std::size_t kept_sessions = 3;

class DiagnosticsState {
 public:
  // On, with the whole seconds left; a session past its deadline is ended here (no log line).
  DiagnosticsCheck active();
  std::optional<std::filesystem::path> folder();
  // The next picture of the running session, when it is on and has taken fewer than 800.
  std::optional<DiagnosticPicture> next_picture();
  // A new session in that folder from now on (replacing a running one), its count at 0.
  void start(std::filesystem::path folder, MonoTime deadline);
  void stop();

 private:
  // Ends an expired session; the caller holds the lock.
  void expire_locked(MonoTime now);
  std::mutex mutex_;
  std::optional<std::filesystem::path> folder_;
  MonoTime deadline_{};
  u32 count_ = 0;
};

// "YYYY-MM-DD_HH-MM-SS" of the local time of a Unix time in milliseconds.
std::string session_folder_name(u64 unix_ms);
// Whether a name has the form of a session folder.
bool is_session_folder_name(std::string_view name);

// Switches the mode on: makes the session folder (the operating system's message on failure,
// and nothing else changes), prunes the oldest sessions down to three (real folders of the
// session form only; links and files are never followed, counted or removed), copies
// tracking.log beside, starts the session and logs it.
std::expected<void, std::string> switch_on(const std::filesystem::path& data_dir, DiagnosticsState& state);
// Switches the mode off (also when it was off) and logs it.
void switch_off(const std::filesystem::path& data_dir, DiagnosticsState& state);
// Removes the oldest session folders until at most `keep` remain.
void prune_sessions(const std::filesystem::path& diagnostics_dir, std::size_t keep);

}  // namespace kv::diag
