// The interface files compiled into the program.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::web_assets {

// The file at path (with its leading "/"), decompressed; none when the table has no such file.
std::optional<std::string> load_embedded_asset(std::string_view path);
// Every entry: path and compressed size.
std::vector<std::pair<std::string, std::size_t>> list_embedded_assets();
// The content-security hashes of a page.
std::vector<std::string> embedded_csp_hashes(std::string_view page);

}  // namespace kv::web_assets
