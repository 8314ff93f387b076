// The game's display mode in its settings file fcsetup.ini: read for the launcher, and switched
// to borderless on request with a backup copy beside it.
//
// The file is lines of KEY = VALUE; FULLSCREEN and WINDOWED_BORDERLESS (each "0" or "1") tell the
// mode. A rewrite changes only the WINDOWED_BORDERLESS lines and keeps every other byte, the
// byte-order mark and the file's permissions; the file and its backup are each replaced whole,
// so a crash leaves the old or the new file, never a cut one.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "platform/processes.hpp"

namespace kv::game {

enum class DisplayMode { fullscreen, borderless, windowed, unknown };
std::string_view display_mode_name(DisplayMode mode);

struct SetupStatus {
  std::string path;  // the settings file's path as text
  bool exists = false;
  DisplayMode mode = DisplayMode::unknown;
  bool operator==(const SetupStatus&) const = default;
};
// {"path":P,"exists":B,"mode":M}
void put(json::Writer& w, const SetupStatus& status);

// The settings file: <local application data>/EA SPORTS FC 27/fcsetup.ini, the folder being
// $LOCALAPPDATA or else the game's Proton prefix (store::find_local_app_data); none without one.
std::optional<std::filesystem::path> display_mode_path();
// The backup's path: the settings file's with ".kestavo.bak" added.
std::filesystem::path display_mode_backup_path(const std::filesystem::path& settings);

// The value of the first line whose text before its first "=", trimmed, is exactly key (letter
// case counts), trimmed; none without such a line. A byte-order mark is not part of the first key.
std::optional<std::string> ini_value(std::string_view text, std::string_view key);
// borderless when WINDOWED_BORDERLESS is "1"; fullscreen or windowed when it is "0" and
// FULLSCREEN is "1" or "0"; unknown otherwise.
DisplayMode read_display_mode(std::string_view text);

struct Rewritten {
  std::string text;
  bool found = false;  // a WINDOWED_BORDERLESS line was there
};
// Every WINDOWED_BORDERLESS line becomes "WINDOWED_BORDERLESS = 1" with the line's own ending
// ("\r\n", "\n" or none); every other byte stays.
Rewritten rewrite_borderless(std::string_view text);

// What setup_status answers: the path, whether the file exists, and its mode. Errors:
// "setup_no_localappdata", "setup_read_failed:{}" (also for anything but a regular file, and for
// a file beyond 1 MiB).
std::expected<SetupStatus, std::string> read_setup_status(const std::optional<std::filesystem::path>& path);
std::expected<SetupStatus, std::string> read_setup_status();

// What set_borderless does: refuses while the game runs ("game_running_setup"); rewrites the
// file to borderless unless it is so already, after copying it to the backup; answers the
// status read again. A settings file that is a link is rewritten where the link leads, the link
// kept. Errors besides read_setup_status's: "setup_unknown_format" (no
// WINDOWED_BORDERLESS line), "setup_backup_failed:{}", "setup_write_failed:{}".
std::expected<SetupStatus, std::string> set_borderless(const std::optional<std::filesystem::path>& path,
                                                       const std::filesystem::path& proc = platform::proc_root());
std::expected<SetupStatus, std::string> set_borderless();

}  // namespace kv::game
