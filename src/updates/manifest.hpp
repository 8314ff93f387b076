// The update manifest that the product's web host publishes:
//
//   {"version": "0.1.52",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<base64 of the .minisig file>"}}}
//
// Read strictly (one JSON value, no duplicate members, bounded nesting); members not named here
// are skipped, and so are the entries of other platforms.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kv::updates {

struct ReleaseEntry {
  std::string url;
  std::string signature;  // the signature file, base64
};

struct Manifest {
  std::string version;
  std::optional<ReleaseEntry> entry;  // this platform's, when the manifest has one
};

std::expected<Manifest, std::string> parse_manifest(std::string_view text, std::string_view platform);

// This machine's platform key: "linux-" and the machine name (uname -m), e.g. "linux-x86_64".
std::string current_platform();

}  // namespace kv::updates
