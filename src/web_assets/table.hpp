// The generated file table (see tools/web_pack) and the decoder behind load_embedded_asset,
// for this module and its tests only.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv::web_assets::detail {

struct Entry {
  std::string_view path;  // "/assets/index-XXXXXXXX.js"
  std::string_view data;  // one Brotli stream
};

// Sorted by path in byte order, paths unique; defined in the generated source.
extern const std::span<const Entry> table;

// One whole Brotli stream decoded in chunks; none when it is corrupt, truncated or followed by
// further bytes.
std::optional<std::string> decode_brotli(std::string_view compressed);

}  // namespace kv::web_assets::detail
