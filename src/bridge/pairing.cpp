/*
 * Keeps the pairing with the browser extension: a six-digit code from the kernel's random source,
 * a 64-character token minted on a right code, ping times and the reported extension version.
 * pairing.json persists token and version; saved_extension_version mirrors what the file holds, so
 * a later report rewrites it only when it differs. A new code is drawn at start, after pairing, on
 * unpair, after five wrong tries or once ten minutes old.
 */
#include "bridge/pairing.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

#include "base/fatal.hpp"
#include "base/fs.hpp"
#include "base/text.hpp"
#include "bridge/extension_manifest.hpp"

namespace kv::bridge {

void get(const json::Value& v, Pairing& p) {
  json::ObjectIn in(v);
  in.optional("token", p.token);
  in.optional("extension_version", p.extension_version);
}

void put(json::Writer& w, const Pairing& p) {
  w.begin_object();
  w.member("token", p.token);
  w.member("extension_version", p.extension_version);
  w.end_object();
}

void put(json::Writer& w, const BridgeInfo& info) {
  w.begin_object();
  w.member("port", info.port);
  w.member("paired", info.paired);
  w.member("pairing_code", info.pairing_code);
  w.member("extension_version", info.extension_version);
  w.member("extension_latest", info.extension_latest);
  w.member("needs_pairing", info.needs_pairing);
  w.member("extension_live", info.extension_live);
  w.member("browser_running", info.browser_running);
  w.end_object();
}

void random_bytes(std::span<u8> buf) {
  std::size_t filled = 0;
  while (filled < buf.size()) {
    // getrandom may fill fewer bytes than asked; the loop continues from where it stopped and
    // retries after a signal interrupts it.
    const ssize_t n = ::getrandom(buf.data() + filled, buf.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any other error goes to fatal rather than back to the caller.
      fatal("getrandom failed: " + os_error_text(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
}

std::string hex_lower(std::span<const u8> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const u8 b : bytes) {
    // High nibble first: byte 0xA7 gives "a7".
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

std::string format_pairing_code(u32 random_value) {
  char buf[8];
  // The buffer fits six digits and the NUL; 4,294,967,295 gives "967295", and 42 is padded to
  // "000042".
  std::snprintf(buf, sizeof buf, "%06u", static_cast<unsigned>(random_value % 1'000'000u));
  return buf;
}

std::string new_pairing_code() {
  u8 raw[4];
  random_bytes(raw);
  const u32 value = u32{raw[0]} | u32{raw[1]} << 8 | u32{raw[2]} << 16 | u32{raw[3]} << 24;
  return format_pairing_code(value);
}

std::string mint_token() {
  u8 raw[32];
  random_bytes(raw);
  return hex_lower(raw);
}

bool token_form_ok(std::string_view token) {
  // Only lower-case hex matches, as hex_lower writes; an upper-case copy of a real token fails.
  if (token.size() != 64) return false;
  for (const char c : token) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  // A length mismatch returns at once, so the timing shows only whether the lengths match.
  if (a.size() != b.size()) return false;
  // volatile keeps the compiler from turning the walk into an early-exit comparison.
  volatile u8 diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // ORs the XOR of every byte pair into diff, which stays 0 only when all bytes match.
    diff = static_cast<u8>(diff | (static_cast<u8>(a[i]) ^ static_cast<u8>(b[i])));
  }
  return diff == 0;
}

Pairing read_pairing(const std::filesystem::path& path) {
  const auto text = read_regular_file(path, pairing_file_limit);
  if (!text) return {};
  auto pairing = json::read_text<Pairing>(*text);
  if (!pairing) return {};
  // A token of the wrong form is dropped, leaving the program unpaired, while the version is kept.
  if (pairing->token && !token_form_ok(*pairing->token)) pairing->token.reset();
  return std::move(*pairing);
}

void save_pairing(BridgeState& state) {
  const Pairing pairing{state.token, state.extension_version};
  // saved_extension_version moves only on a successful write, so a failed write is retried at the
  // next differing authenticated report.
  if (write_file_atomic(state.pairing_path, json::to_string(pairing), 0600)) {
    state.saved_extension_version = state.extension_version;
  }
}

BridgeState load_bridge_state(const std::filesystem::path& data_dir) {
  BridgeState state;
  state.pairing_path = data_dir / "pairing.json";
  // Runs before reading so a temporary file from an interrupted write never lingers holding a
  // token.
  remove_atomic_leftovers(state.pairing_path);
  Pairing pairing = read_pairing(state.pairing_path);
  state.token = std::move(pairing.token);
  state.extension_version = std::move(pairing.extension_version);
  state.saved_extension_version = state.extension_version;
  renew_pairing_code(state);
  return state;
}

void renew_pairing_code(BridgeState& state) {
  state.pairing_code = new_pairing_code();
  state.code_made_at = mono_now();
  // The count is reset with each new code, so wrong tries are counted per code.
  state.wrong_codes = 0;
}

void expire_pairing_code(BridgeState& state) {
  // Example: a code drawn at minute 0 is replaced by the first call at or after minute 10.
  if (mono_now() - state.code_made_at >= pairing_code_lifetime) renew_pairing_code(state);
}

bool token_matches(const BridgeState& state, std::optional<std::string_view> header) {
  if (!state.token || !header) return false;
  return equal_constant_time(*header, *state.token);
}

void note_extension_version(BridgeState& state, std::optional<std::string_view> header, bool authenticated) {
  // Kept exactly as sent or not at all: a value that is not UTF-8 text could only be stored altered.
  if (!header || header->size() > max_extension_version_bytes || !is_valid_utf8(*header)) return;
  if (state.extension_version != *header) state.extension_version = std::string(*header);
  // Only a request carrying the valid token writes the file; a version from any other request
  // stays in memory until the paired extension reports.
  if (authenticated && state.saved_extension_version != *header) save_pairing(state);
}

void note_ping(BridgeState& state, bool authorised) {
  if (authorised) {
    state.unpaired_ping_at.reset();
    state.paired_ping_at = mono_now();
  } else {
    state.unpaired_ping_at = mono_now();
  }
}

std::optional<std::string> try_pair(BridgeState& state, std::optional<std::string_view> code) {
  expire_pairing_code(state);
  // Expiry runs first, so a code past its lifetime cannot pair; an absent code counts as a wrong
  // try.
  if (!code || !equal_constant_time(*code, state.pairing_code)) {
    // With max_wrong_codes 5, the fifth wrong try draws a new code and resets the count.
    if (++state.wrong_codes >= max_wrong_codes) renew_pairing_code(state);
    return std::nullopt;
  }
  state.token = mint_token();
  state.unpaired_ping_at.reset();
  state.paired_ping_at = mono_now();
  // Saved before the code is renewed; a failed save still answers the token, which then lives only
  // in memory.
  save_pairing(state);
  renew_pairing_code(state);
  return state.token;
}

void unpair(BridgeState& state) {
  state.token.reset();
  renew_pairing_code(state);
  std::error_code ec;
  std::filesystem::remove(state.pairing_path, ec);
  remove_atomic_leftovers(state.pairing_path);
  // Cleared only when the file is really gone, so saved_extension_version keeps describing what is
  // on disk.
  if (!std::filesystem::exists(state.pairing_path, ec)) state.saved_extension_version.reset();
}

bool set_locale(BridgeState& state, std::string_view locale) {
  for (const std::string_view accepted : accepted_locales) {
    if (locale == accepted) {
      state.locale = std::string(accepted);
      return true;
    }
  }
  return false;
}

BridgeInfo bridge_status(BridgeState& state) {
  expire_pairing_code(state);
  const MonoTime now = mono_now();
  const auto within = [&](const std::optional<MonoTime>& at, std::chrono::seconds limit) {
    // "Less than N whole seconds back": the elapsed time truncated to seconds is below N.
    return at && std::chrono::duration_cast<std::chrono::seconds>(now - *at) < limit;
  };
  BridgeInfo info;
  info.paired = state.token.has_value();
  info.pairing_code = state.pairing_code;
  info.extension_version = state.extension_version;
  info.extension_latest = extension_latest();
  // Needs pairing when unpaired, or when a ping without a valid token came within the last 600 s.
  info.needs_pairing = !info.paired || within(state.unpaired_ping_at, std::chrono::seconds(600));
  // Live only while paired and after a ping with a valid token within the last 100 s.
  info.extension_live = info.paired && within(state.paired_ping_at, std::chrono::seconds(100));
  return info;
}

std::string_view extension_manifest_text() { return embedded_extension_manifest(); }

std::string extension_version_of(std::string_view manifest) {
  const auto value = json::parse(manifest);
  if (!value || !value->is_object()) return "";
  const auto it = value->find("version");
  if (it == value->end() || !it->is_string()) return "";
  return it->get<std::string>();
}

std::string extension_latest() {
  // The manifest is compiled in and never changes, so one reading serves the whole run.
  static const std::string version = extension_version_of(extension_manifest_text());
  return version;
}

}  // namespace kv::bridge
