// The interface files (web/, built by Vite) compiled into the program as a table of
// Brotli-compressed files. The window host serves every request of the web views from it; files
// are decompressed on each request and nothing is cached. No state, no threads: safe to call
// from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::web_assets {

// The file at `path` ("/index.html", with its leading "/"), decompressed; none when the table
// has no file of exactly that path (case-sensitive) or its data does not decode.
std::optional<std::string> load_embedded_asset(std::string_view path);

// Every file of the table: its path and its compressed size, in table order.
std::vector<std::pair<std::string, std::size_t>> list_embedded_assets();

// The content-security hashes that `page` needs for scripts of its own. The pages carry no
// inline script (the build refuses one) and the host's bridge is a user script, which the page
// policy does not govern, so there are none: the list is always empty.
std::vector<std::string> embedded_csp_hashes(std::string_view page);

}  // namespace kv::web_assets
