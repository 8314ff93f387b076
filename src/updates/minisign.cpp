/*
 * Parses minisign public key and signature files and checks signatures with libsodium's Ed25519
 * verification. Both readers split the text into lines, base64-decode the fixed lines, check the
 * decoded length and copy fields at fixed offsets into byte arrays. verify_release builds on
 * verify_signature, which first compares key ids, then checks the package signature (over the
 * BLAKE2b hash or the raw data), then the global signature over that signature plus the trusted
 * comment.
 */
#include "updates/minisign.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/fatal.hpp"

namespace kv::updates {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The function-local static runs sodium_init once, with C++ guarding the initialisation across
// threads; a failed init is reported through fatal on every later call.
void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) fatal("libsodium could not be initialised");
}

// The lines of a small text file: a final line feed is allowed, a carriage return before each
// line feed too.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Example: "a\r\nb\n" loses its final line feed, then splits into "a" (carriage return stripped)
  // and "b". An empty text yields one empty line, so line-count checks still reject it.
  if (text.ends_with('\n')) text.remove_suffix(1);
  for (;;) {
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) return lines;
    text.remove_prefix(nl + 1);
  }
}

// Copies exactly N bytes; each caller has checked the decoded length first, so bytes always holds
// at least N.
template <std::size_t N>
void copy_into(std::array<u8, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

// crypto_sign_verify_detached returns 0 only when the signature matches message under the key.
bool verify_detached(const std::array<u8, 64>& sig, std::string_view message, const PublicKey& key) {
  return crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.key.data()) == 0;
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  ensure_sodium();
  // Every 4 base64 characters decode to at most 3 bytes, and 3 more cover a partial group: 152
  // characters reserve 117 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // With an end pointer given, libsodium stops at the first character outside the alphabet without
  // failing, so end must reach the text's end or trailing garbage would pass unnoticed.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected(std::string("not valid base64"));
  out.resize(len);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  ensure_sodium();
  // The encoded length includes a terminating NUL, which is removed afterwards.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

std::string key_id_text(const KeyId& id) {
  // minisign shows the id as a little-endian number.
  char out[17];
  // Byte 7 is printed first, so the last stored byte leads. Each snprintf also writes a NUL after
  // its two digits, hence the 17-byte buffer; the string takes only the 16 digits.
  for (int i = 0; i < 8; ++i) std::snprintf(out + 2 * i, 3, "%02X", id[7 - i]);
  return std::string(out, 16);
}

std::expected<PublicKey, std::string> parse_public_key_file(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 2) return std::unexpected(std::string("public key: expected 2 lines, found ") + std::to_string(lines.size()));
  if (!lines[0].starts_with(untrusted_prefix))
    return std::unexpected(std::string("public key: the first line is not an untrusted comment"));
  auto bytes = base64_decode(lines[1]);
  if (!bytes) return std::unexpected("public key: the key line is " + bytes.error());
  // 42 bytes are the 2-byte algorithm "Ed", the 8-byte key id and the 32-byte key.
  if (bytes->size() != 42) return std::unexpected(std::string("public key: the key line has the wrong length"));
  if (!bytes->starts_with("Ed")) return std::unexpected(std::string("public key: not an Ed25519 key"));
  PublicKey key;
  copy_into(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_into(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

std::expected<PublicKey, std::string> parse_public_key_setting(std::string_view setting) {
  auto file = base64_decode(setting);
  if (!file) return std::unexpected("public key: the setting is " + file.error());
  return parse_public_key_file(*file);
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view setting_or_file) {
  // A file's text starts with the untrusted comment prefix; anything else is taken as the base64
  // of such a file.
  if (setting_or_file.starts_with(untrusted_prefix)) return parse_public_key_file(setting_or_file);
  return parse_public_key_setting(setting_or_file);
}

std::expected<std::string, std::string> public_key_setting(std::string_view file_text) {
  if (auto key = parse_public_key_file(file_text); !key) return std::unexpected(key.error());
  // The whole file text is encoded, comment line included, so the setting decodes back to a file
  // that parse_public_key_file accepts.
  return base64_encode(file_text);
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 4) return std::unexpected("signature: expected 4 lines, found " + std::to_string(lines.size()));
  if (!lines[0].starts_with(untrusted_prefix))
    return std::unexpected(std::string("signature: the first line is not an untrusted comment"));
  if (!lines[2].starts_with(trusted_prefix))
    return std::unexpected(std::string("signature: the third line is not a trusted comment"));
  auto sig = base64_decode(lines[1]);
  if (!sig) return std::unexpected("signature: the signature line is " + sig.error());
  // 74 bytes are the 2-byte algorithm, the 8-byte key id and the 64-byte signature.
  if (sig->size() != 74) return std::unexpected(std::string("signature: the signature line has the wrong length"));
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed")
    return std::unexpected(std::string("signature: unknown signature algorithm"));
  auto global = base64_decode(lines[3]);
  if (!global) return std::unexpected("signature: the global signature is " + global.error());
  if (global->size() != 64) return std::unexpected(std::string("signature: the global signature has the wrong length"));
  Signature out;
  out.prehashed = algorithm == "ED";
  copy_into(out.key_id, std::string_view(*sig).substr(2, 8));
  copy_into(out.signature, std::string_view(*sig).substr(10, 64));
  // Only the text after the prefix is kept; it is what the global signature covers and what
  // verify_release compares.
  out.trusted_comment = lines[2].substr(trusted_prefix.size());
  copy_into(out.global_signature, *global);
  return out;
}

std::expected<void, std::string> verify_signature(std::string_view data, const Signature& sig, const PublicKey& key) {
  ensure_sodium();
  // Checked before any cryptography so that a key mismatch gets its own message rather than a
  // plain mismatch.
  if (sig.key_id != key.key_id)
    return std::unexpected("the signature was made with another key (key id " + key_id_text(sig.key_id) +
                           ", expected " + key_id_text(key.key_id) + ")");
  bool valid = false;
  if (sig.prehashed) {
    // crypto_generichash_BYTES_MAX is 64, so this is the 64-byte BLAKE2b hash that the prehashed
    // form signs.
    std::array<u8, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    valid = verify_detached(sig.signature, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()), key);
  } else {
    valid = verify_detached(sig.signature, data, key);
  }
  if (!valid) return std::unexpected(std::string("the signature does not match the package"));
  // The global signature covers the 64 signature bytes followed directly by the trusted comment
  // text, with no separator.
  std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_comment += sig.trusted_comment;
  if (!verify_detached(sig.global_signature, signed_comment, key))
    return std::unexpected(std::string("the trusted comment does not match its signature"));
  return {};
}

std::string release_comment(std::string_view version, std::string_view platform) {
  std::string out = "kestavo ";
  out += version;
  out += ' ';
  out += platform;
  return out;
}

std::expected<void, std::string> verify_release(std::string_view data, const Signature& sig, const PublicKey& key,
                                                std::string_view version, std::string_view platform) {
  if (auto ok = verify_signature(data, sig, key); !ok) return ok;
  const std::string wanted = release_comment(version, platform);
  // An exact string comparison: a valid signature made for another version or platform fails here.
  if (sig.trusted_comment != wanted)
    return std::unexpected("the package is signed as \"" + sig.trusted_comment + "\", not as \"" + wanted + "\"");
  return {};
}

}  // namespace kv::updates
