// Looks files up in the generated table by exact path (binary search over the sorted paths)
// and decodes them with libbrotlidec, a bounded chunk at a time.

#include "web_assets/web_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "web_assets/table.hpp"

namespace kv::web_assets {

namespace detail {

std::optional<std::string> decode_brotli(std::string_view compressed) {
  constexpr std::size_t chunk = 4096;
  using State = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;
  State state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  const auto* input = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t fed = 0;  // bytes of `compressed` handed to the decoder so far
  const std::uint8_t* next_in = input;
  std::size_t avail_in = 0;
  std::array<std::uint8_t, chunk> buffer;
  std::string result;

  for (;;) {
    if (avail_in == 0 && fed < compressed.size()) {
      next_in = input + fed;
      avail_in = std::min(chunk, compressed.size() - fed);
      fed += avail_in;
    }
    std::uint8_t* next_out = buffer.data();
    std::size_t avail_out = buffer.size();
    const BrotliDecoderResult status =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    result.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
    switch (status) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // An entry is exactly one stream: bytes after its end mean the entry is damaged.
        if (avail_in != 0 || fed != compressed.size()) return std::nullopt;
        return result;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (fed == compressed.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace detail

namespace {

const detail::Entry* find_entry(std::string_view path) {
  const auto& table = detail::table;
  const auto it = std::lower_bound(table.begin(), table.end(), path,
                                   [](const detail::Entry& entry, std::string_view p) { return entry.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace

std::optional<std::string> load_embedded_asset(std::string_view path) {
  const detail::Entry* entry = find_entry(path);
  if (!entry) return std::nullopt;
  return detail::decode_brotli(entry->data);
}

std::vector<std::pair<std::string, std::size_t>> list_embedded_assets() {
  std::vector<std::pair<std::string, std::size_t>> assets;
  assets.reserve(detail::table.size());
  for (const detail::Entry& entry : detail::table) assets.emplace_back(std::string(entry.path), entry.data.size());
  return assets;
}

std::vector<std::string> embedded_csp_hashes(std::string_view /*page*/) { return {}; }

}  // namespace kv::web_assets
