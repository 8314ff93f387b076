/*
 * Reads the game's fcsetup.ini to report its display mode, and switches that mode to borderless.
 * read_settings loads the file, which must be a regular file of at most 1 MiB and valid UTF-8.
 * ini_value and read_display_mode parse the text, and rewrite_borderless builds the new text.
 * read_setup_status stats, reads and classifies the file. set_borderless first checks that the
 * game is not running, then reads, rewrites, saves a backup of the old text, writes the new text
 * through any link and answers a fresh read_setup_status. Errors are short codes, some followed by
 * the system's text after a colon.
 */
#include "game/display_settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/fs.hpp"
#include "base/text.hpp"
#include "game/game_process.hpp"
#include "store/load.hpp"

namespace kv::game {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::string_view borderless_key = "WINDOWED_BORDERLESS";
constexpr std::string_view blanks = " \t\r\n\v\f";

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // Once first is found, find_last_not_of cannot fail, so the length is exact: "  a b " gives
  // first 2, last 4 and length 3, which is "a b".
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string_view without_mark(std::string_view text) {
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  return text;
}

// The game writes a few kilobytes; the file is read on the main thread.
constexpr std::size_t settings_file_limit = 1 << 20;

// The settings file's text; fails as the commands report it. Only a regular file is read: a FIFO
// or device in its place would block the launcher for good.
std::expected<std::string, std::string> read_settings(const fs::path& path) {
  auto text = read_regular_file(path, settings_file_limit);
  if (!text) return std::unexpected("setup_read_failed:" + text.error());
  if (!is_valid_utf8(*text)) return std::unexpected(std::string("setup_read_failed:stream did not contain valid UTF-8"));
  return text;
}

}  // namespace

std::string_view display_mode_name(DisplayMode mode) {
  switch (mode) {
    case DisplayMode::fullscreen: return "fullscreen";
    case DisplayMode::borderless: return "borderless";
    case DisplayMode::windowed: return "windowed";
    case DisplayMode::unknown: break;
  }
  return "unknown";
}

void put(json::Writer& w, const SetupStatus& status) {
  w.begin_object();
  w.member("path", status.path);
  w.member("exists", status.exists);
  w.member("mode", display_mode_name(status.mode));
  w.end_object();
}

std::optional<fs::path> display_mode_path() {
  const char* home = std::getenv("HOME");
  const auto local = store::find_local_app_data(std::getenv("LOCALAPPDATA"), home ? home : "");
  if (!local) return std::nullopt;
  return *local / "EA SPORTS FC 27" / "fcsetup.ini";
}

fs::path display_mode_backup_path(const fs::path& settings) {
  fs::path backup = settings;
  backup += ".kestavo.bak";
  return backup;
}

std::optional<std::string> ini_value(std::string_view text, std::string_view key) {
  text = without_mark(text);
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may have no newline; npos empties the rest, so the loop ends after that line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto equals = line.find('=');
    // The first matching line wins and its value is trimmed: " FULLSCREEN = 1 " with key
    // FULLSCREEN gives "1". A line without '=' never matches.
    if (equals != std::string_view::npos && trim(line.substr(0, equals)) == key)
      return std::string(trim(line.substr(equals + 1)));
  }
  return std::nullopt;
}

DisplayMode read_display_mode(std::string_view text) {
  const auto borderless = ini_value(text, borderless_key);
  if (borderless == "1") return DisplayMode::borderless;
  // A missing WINDOWED_BORDERLESS line is also unequal to "0", so it gives unknown before
  // FULLSCREEN is looked at.
  if (borderless != "0") return DisplayMode::unknown;
  const auto fullscreen = ini_value(text, "FULLSCREEN");
  if (fullscreen == "1") return DisplayMode::fullscreen;
  if (fullscreen == "0") return DisplayMode::windowed;
  return DisplayMode::unknown;
}

Rewritten rewrite_borderless(std::string_view text) {
  Rewritten out;
  // The mark is copied to the output first, so the matching below sees the bare key, as ini_value
  // does.
  if (text.starts_with(byte_order_mark)) {
    out.text = byte_order_mark;
    text.remove_prefix(byte_order_mark.size());
  }
  while (!text.empty()) {
    const auto end = text.find('\n');
    // Each piece keeps its newline, so every piece that is not the key is appended byte for byte.
    const std::string_view piece = end == std::string_view::npos ? text : text.substr(0, end + 1);
    text.remove_prefix(piece.size());
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos || trim(piece.substr(0, equals)) != borderless_key) {
      out.text += piece;
      continue;
    }
    out.found = true;
    // The whole line is replaced, including leading blanks and any text after the value: "
    // WINDOWED_BORDERLESS=0\r\n" becomes "WINDOWED_BORDERLESS = 1\r\n".
    out.text += "WINDOWED_BORDERLESS = 1";
    if (piece.ends_with("\r\n")) out.text += "\r\n";
    else if (piece.ends_with('\n')) out.text += '\n';
  }
  return out;
}

std::expected<SetupStatus, std::string> read_setup_status(const std::optional<fs::path>& path) {
  if (!path) return std::unexpected(std::string("setup_no_localappdata"));
  SetupStatus status{path->string(), false, DisplayMode::unknown};
  struct stat st{};
  // A path that stat cannot reach, such as a missing file, is reported with exists false and mode
  // unknown, not as an error.
  if (::stat(path->c_str(), &st) != 0) return status;
  const auto text = read_settings(*path);
  if (!text) return std::unexpected(text.error());
  status.exists = true;
  status.mode = read_display_mode(*text);
  return status;
}

std::expected<SetupStatus, std::string> read_setup_status() { return read_setup_status(display_mode_path()); }

std::expected<SetupStatus, std::string> set_borderless(const std::optional<fs::path>& path, const fs::path& proc) {
  // The running check comes first, so it is answered even when there is no settings path.
  if (game_process_running(proc)) return std::unexpected(std::string("game_running_setup"));
  if (!path) return std::unexpected(std::string("setup_no_localappdata"));
  const auto text = read_settings(*path);
  if (!text) return std::unexpected(text.error());
  // When the file is already borderless, nothing is written, not even the backup.
  if (read_display_mode(*text) == DisplayMode::borderless) return read_setup_status(path);
  const Rewritten rewritten = rewrite_borderless(*text);
  if (!rewritten.found) return std::unexpected(std::string("setup_unknown_format"));

  struct stat st{};
  // The permission bits come from stat, which follows a link to its target, or are 0644 when stat
  // fails. Both the backup and the settings file are written with these bits.
  const unsigned mode = ::stat(path->c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  // The backup holds the text just read and is written before anything else changes, so a later
  // failure leaves it in place.
  if (auto saved = write_file_atomic(display_mode_backup_path(*path), *text, mode); !saved)
    return std::unexpected("setup_backup_failed:" + saved.error());
  // A settings file that is a link (to a copy shared between prefixes, say) is what the game
  // reads through: the file it leads to is rewritten where it lies and the link stays. Replacing
  // the link would leave the game reading the old value.
  std::error_code ec;
  const fs::path file = fs::canonical(*path, ec);
  if (ec) return std::unexpected("setup_write_failed:" + os_error_text(ec));
  // The file is replaced by a rename, which would pass over a settings file the user made
  // read-only: it must be writable as it stands.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // O_NONBLOCK keeps this probe from waiting. The descriptor is closed at once, because only
  // whether the open succeeds matters.
  if (fd < 0) return std::unexpected("setup_write_failed:" + os_error_text(errno));
  ::close(fd);
  if (auto written = write_file_atomic(file, rewritten.text, mode); !written)
    return std::unexpected("setup_write_failed:" + written.error());
  return read_setup_status(path);
}

std::expected<SetupStatus, std::string> set_borderless() { return set_borderless(display_mode_path()); }

}  // namespace kv::game
