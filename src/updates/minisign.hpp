// minisign keys and signatures, verified with libsodium (Ed25519).
//
// A public key file is two lines: an untrusted comment, then the base64 of "Ed", an 8-byte key id
// and the 32-byte key. The program's setting holds that whole file as base64 (152 characters).
// A signature file is four lines: an untrusted comment, the base64 of the algorithm ("ED": the
// package's BLAKE2b-512 hash is signed, minisign's default; "Ed": the package itself, the legacy
// form), the key id and the 64-byte signature; "trusted comment: " and its text; and the base64
// of the global signature over the signature and that text. Releases carry the trusted comment
// "kestavo <version> <platform>", so a signature cannot pass one release off as another.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "base/types.hpp"

namespace kv::updates {

using KeyId = std::array<u8, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<u8, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED"
  KeyId key_id{};
  std::array<u8, 64> signature{};
  std::string trusted_comment;
  std::array<u8, 64> global_signature{};
};

// Standard base64 with padding, nothing else allowed; none when text is not exactly that.
std::expected<std::string, std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

// A public key file's text.
std::expected<PublicKey, std::string> parse_public_key_file(std::string_view text);
// The setting form: the public key file as base64.
std::expected<PublicKey, std::string> parse_public_key_setting(std::string_view setting);
// A public key given either way: the setting form, else a public key file's text.
std::expected<PublicKey, std::string> parse_public_key(std::string_view setting_or_file);
// The setting form of a public key file, once the file has been read as a key.
std::expected<std::string, std::string> public_key_setting(std::string_view file_text);

// A signature file's text.
std::expected<Signature, std::string> parse_signature(std::string_view text);

// Checks that key made the signature of data and of its trusted comment.
std::expected<void, std::string> verify_signature(std::string_view data, const Signature& sig, const PublicKey& key);

// The trusted comment that a release of version for platform is signed with.
std::string release_comment(std::string_view version, std::string_view platform);

// verify_signature, and the trusted comment names exactly this version and platform.
std::expected<void, std::string> verify_release(std::string_view data, const Signature& sig, const PublicKey& key,
                                                std::string_view version, std::string_view platform);

// A key id as minisign prints it: the little-endian number in upper-case hexadecimal.
std::string key_id_text(const KeyId& id);

}  // namespace kv::updates
