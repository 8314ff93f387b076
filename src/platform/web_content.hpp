// The rules that the web views obey, kept apart from any toolkit: what an address of the
// interface's scheme serves, with which headers, where a page may navigate, which messages of a
// page reach the core, and the bridge script that every interface page gets.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::platform {

inline constexpr std::string_view app_scheme = "kestavo";
// The interface's origin: every page and file of it lives under this address.
inline constexpr std::string_view app_origin = "kestavo://app";

// The page colour of the interface's first theme (web/src/styles/themes.css, --page of
// "midnight"): what an opaque window and its view show until the page paints, so the launcher
// opens dark rather than with a light flash.
inline constexpr std::string_view first_page_colour = "#0b1022";

// The content type of an interface file by its name (a bare type: the web view's scheme
// responses do not take parameters; the files are UTF-8 and say so where it matters).
std::string_view content_type_for(std::string_view path);

// How long a web view may keep an interface file: the build names every file under /assets/ by
// its content, so those never change and are kept (a font asked for early is then used by the
// style sheet instead of being fetched again); the pages themselves are asked for every time.
std::string_view cache_control_for(std::string_view path);

// The content-security policy of served files: only the interface's own files, no inline script
// except the scripts whose hashes are given, pictures also as data: addresses.
std::string content_security_policy(std::span<const std::string> script_hashes);

// The path of an interface file that an address of the scheme names ("/index.html" for the
// root), or none when the address is not one of the interface's.
std::optional<std::string> asset_path_of(std::string_view address);

// Whether an address belongs to the interface (its origin, any path).
bool is_app_address(std::string_view address);

enum class Navigation {
  allow,          // an address of the interface
  open_external,  // refused here, handed to the desktop's browser
  refuse,         // refused, nothing else happens
};
// What happens to a navigation or a new window that a page asks for. Only a link the user
// clicked opens in the browser, and only for web addresses: a dropped link or file, a script's
// redirect or any other scheme goes nowhere.
Navigation decide_navigation(std::string_view address, bool link_clicked);

// The bridge script for a page: defines window.__KVX__ (invoke, listen, unlisten, appVersion,
// startDragging) over the script message handler "kvx". token is a per-run secret that marks
// messages from this script. Command replies and event payloads reach the page as JSON text:
// the interface decodes them itself, keeping ids above 2^53 exact.
std::string bridge_script(std::string_view token);
// The handler name the bridge script posts to.
inline constexpr std::string_view bridge_handler = "kvx";

// A message from the bridge script, as posted.
struct BridgeMessage {
  // listen: the page has a new listener for an event; the answer is the payload it is to hear
  // at once (JSON text), or an empty text.
  enum class Kind { invoke, version, drag, listen } kind = Kind::invoke;
  std::string command;    // invoke only
  std::string args_json;  // invoke only: the arguments as JSON text
  std::string event;      // listen only
};
// Reads a posted message; none when it is not one of the bridge script's (wrong form or token).
std::optional<BridgeMessage> read_bridge_message(std::string_view text, std::string_view token);

// The script that delivers one event to a page's listeners.
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace kv::platform
