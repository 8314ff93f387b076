// Pairing with the browser extension and the bridge's shared state.
//
// The launcher shows a six-digit code; the extension sends it once with POST /pair and gets a
// long random token back, which it sends with every later request. The token and the version
// the extension last reported survive restarts in pairing.json (mode 0600). Everything here is
// called with the `BridgeState` lock held, by the thread "bridge" and by the sync and bridge
// commands on the main thread; nothing in it takes another lock.
//
// The token is a secret: it is never written to the tracking log, a notice or an event.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/types.hpp"
#include "json/json.hpp"

namespace kv::bridge {

inline constexpr u16 bridge_port = 47827;

// A code is replaced after this many wrong tries, and once it is this old.
inline constexpr u32 max_wrong_codes = 5;
inline constexpr auto pairing_code_lifetime = std::chrono::minutes(10);

// An extension version longer than this is not recorded.
inline constexpr std::size_t max_extension_version_bytes = 20;

// The languages the interface may report, in the order they are tried.
inline constexpr std::string_view accepted_locales[] = {"en", "es", "fr", "de", "da"};

struct BridgeState {
  std::filesystem::path pairing_path;  // pairing.json in the data folder
  std::string pairing_code;            // exactly six decimal digits
  std::string locale = "en";
  std::optional<std::string> token;  // absent: not paired
  std::optional<std::string> extension_version;
  // The extension_version pairing.json holds, as last read or written (absent: none, or no file).
  // An unauthenticated request may change extension_version in memory; the paired extension's
  // next report is compared with this, so the file never keeps a stale version.
  std::optional<std::string> saved_extension_version;
  std::optional<MonoTime> unpaired_ping_at;  // last GET /ping without a valid token
  std::optional<MonoTime> paired_ping_at;    // last GET /ping with a valid token
  MonoTime code_made_at{};                   // when pairing_code was drawn
  u32 wrong_codes = 0;                       // wrong tries against the current code
};

// The bridge state behind its own lock, shared by the application state and the thread "bridge".
class SharedBridgeState {
 public:
  explicit SharedBridgeState(BridgeState state) : state_(std::move(state)) {}
  SharedBridgeState(const SharedBridgeState&) = delete;
  SharedBridgeState& operator=(const SharedBridgeState&) = delete;

  // Runs f(BridgeState&) under the lock. f must not take another lock.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(state_);
  }

 private:
  std::mutex mutex_;
  BridgeState state_;
};

using BridgeHandle = std::shared_ptr<SharedBridgeState>;

// The record of pairing.json.
struct Pairing {
  std::optional<std::string> token;
  std::optional<std::string> extension_version;
};
void get(const json::Value& v, Pairing& p);
void put(json::Writer& w, const Pairing& p);

// The bridge status the interface shows (bridge_info and unpair).
struct BridgeInfo {
  u16 port = bridge_port;
  bool paired = false;
  std::string pairing_code;
  std::optional<std::string> extension_version;
  std::string extension_latest;
  bool needs_pairing = false;
  bool extension_live = false;
  bool browser_running = false;
};
void put(json::Writer& w, const BridgeInfo& info);

// Fills buf from the operating system's random generator; a failure is a broken invariant.
void random_bytes(std::span<u8> buf);

std::string hex_lower(std::span<const u8> bytes);

// Six decimal digits from a 32-bit random value modulo 1,000,000, zero-padded.
std::string new_pairing_code();
std::string format_pairing_code(u32 random_value);

// 32 random bytes as 64 lower-case hexadecimal characters.
std::string mint_token();
// Whether a text has the form mint_token gives; a stored token of any other form is not trusted.
bool token_form_ok(std::string_view token);

// Equality of two byte strings in a time that depends only on their lengths.
bool equal_constant_time(std::string_view a, std::string_view b);

// The largest pairing.json that is read: the program writes a token and a version taken from one
// request header, and reading a huge file would hold up the start and take memory many times
// its size.
inline constexpr std::size_t pairing_file_limit = 64 << 10;
// pairing.json: a missing, unreadable or invalid file, anything but a regular file and one beyond
// pairing_file_limit read as both members absent; so does a token that is not of the minted form.
Pairing read_pairing(const std::filesystem::path& path);
// Rewrites pairing.json atomically with mode 0600; a write error is ignored (and leaves no
// temporary file behind).
void save_pairing(BridgeState& state);

// The state at start-up: pairing.json read, a new code, language "en", no pings. A temporary
// file that an interrupted write left beside pairing.json is removed (it may hold a token).
BridgeState load_bridge_state(const std::filesystem::path& data_dir);
inline BridgeHandle make_bridge_handle(BridgeState state) {
  return std::make_shared<SharedBridgeState>(std::move(state));
}

// Replaces the pairing code (and forgets the wrong tries against the old one).
void renew_pairing_code(BridgeState& state);
// Replaces the code when it has reached its lifetime.
void expire_pairing_code(BridgeState& state);

// Whether the request's X-KVX-Token value matches the stored token (none: no such header).
bool token_matches(const BridgeState& state, std::optional<std::string_view> header);

// Version bookkeeping for a request that passed the origin policy: a version of at most 20
// bytes of UTF-8 text that differs from the stored one is kept; pairing.json is rewritten when the
// request itself carried the valid token and the file holds another version.
void note_extension_version(BridgeState& state, std::optional<std::string_view> header, bool authenticated);

// Ping bookkeeping of GET /ping.
void note_ping(BridgeState& state, bool authorised);

// POST /pair with a code (already trimmed; none: the body held no code). A right code pairs: a
// new token replaces any old one, pairing.json is written, a new code is drawn; the token is
// answered. Anything else counts against the code, which is replaced after max_wrong_codes tries.
std::optional<std::string> try_pair(BridgeState& state, std::optional<std::string_view> code);

// The unpair command's work: no token, a new code, pairing.json and any temporary file of it
// deleted (failures ignored).
void unpair(BridgeState& state);

// Stores locale when it is one of the accepted languages; answers whether it was.
bool set_locale(BridgeState& state, std::string_view locale);

// The status; replaces a code that has reached its lifetime so the launcher never shows a dead
// one. browser_running is false here.
BridgeInfo bridge_status(BridgeState& state);

// The "version" member of the compiled-in extension manifest, "" when it has none.
std::string extension_latest();
// The "version" member of a manifest text, "" when it is not an object with a string version.
std::string extension_version_of(std::string_view manifest);
// The manifest as compiled in.
std::string_view extension_manifest_text();

}  // namespace kv::bridge
