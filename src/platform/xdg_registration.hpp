// The desktop session's registration of the program, by the freedesktop.org rules: a desktop
// entry that handles kestavo: addresses ($XDG_DATA_HOME/applications/kestavo-url.desktop, made
// the scheme's default with xdg-mime) and one that starts it at log-in
// ($XDG_CONFIG_HOME/autostart/kestavo.desktop). Entries are written atomically.
//
// The program's path goes into Exec as the entry rules say: as it stands when it holds none of
// their reserved characters (the form every launcher reads, xdg-open's own fallback included),
// else in double quotes with their escapes. A path holding "%", a control character or invalid
// UTF-8 is never written: desktops cannot start it, or it would break the entry.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/program_file.hpp"

namespace kv::platform {

inline constexpr std::string_view url_entry_name = "kestavo-url.desktop";
inline constexpr std::string_view autostart_entry_name = "kestavo.desktop";
inline constexpr std::string_view url_scheme_type = "x-scheme-handler/kestavo";

struct XdgHome {
  std::filesystem::path data_home;    // $XDG_DATA_HOME, else ~/.local/share
  std::filesystem::path config_home;  // $XDG_CONFIG_HOME, else ~/.config
};
// From the environment (relative values are ignored, as the rules say); empty paths when
// neither the variable nor HOME is set.
XdgHome xdg_home_from_env();

// The path as an Exec argument: bare without reserved characters; otherwise in double quotes,
// `"`, `` ` ``, `$` and `\` escaped, then every backslash doubled for the value. Fails with the
// reason for a path that cannot be written.
std::expected<std::string, std::string> desktop_exec_argument(std::string_view path);
// The entries' text for the program at exe.
std::expected<std::string, std::string> url_handler_entry(std::string_view exe);
std::expected<std::string, std::string> autostart_entry(std::string_view exe);

// The program's path for the entries: the one noted as the process started (/proc/self/exe read
// now names "PATH (deleted)" once the file was replaced), while it still holds a regular file.
// Fails with the reason otherwise.
std::expected<std::string, std::string> running_executable(
    const std::optional<ProgramFile>& noted = noted_program_file());

// Writes the address handler's entry and makes it the scheme's default (xdg-mime, no shell).
std::expected<void, std::string> register_url_handler(const XdgHome& home, std::string_view exe);
// Whether the autostart entry exists and is not hidden (Hidden=true counts as absent).
bool autostart_enabled(const XdgHome& home);
// Writes or removes the autostart entry ("autostart_failed:{}" for a path that cannot be
// written, "registry_failed:{}" for a failed write). Removing an absent entry succeeds.
std::expected<void, std::string> set_autostart(const XdgHome& home, bool on,
                                               const std::expected<std::string, std::string>& exe);

}  // namespace kv::platform
