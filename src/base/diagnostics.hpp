// Role: the diagnostics mode as the tracking loop sees it. While the user has it on (30 minutes),
// every read page is kept as a numbered picture in the session's folder, at most 800 a session.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/types.hpp"

namespace kv {

struct DiagnosticsCheck {
  bool on = false;
  u64 remaining_s = 0;  // whole seconds left; 0 when off
  bool operator==(const DiagnosticsCheck&) const = default;
};

// One picture to take: the session folder, its number (1..800) and its file name ("0001.jpg").
struct DiagnosticPicture {
  std::filesystem::path folder;
  u32 number = 0;
  std::string name;
  bool operator==(const DiagnosticPicture&) const = default;
};

class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  // Whether the mode is on, with the seconds left; a session past its end is ended here.
  virtual DiagnosticsCheck diagnostics_active() = 0;
  // The running session's folder; none while off.
  virtual std::optional<std::filesystem::path> diagnostics_folder() = 0;
  // Takes the next picture number of the running session; none while off or once 800 were
  // taken. Each number is handed out once.
  virtual std::optional<DiagnosticPicture> next_diagnostic_picture() = 0;
};

}  // namespace kv
