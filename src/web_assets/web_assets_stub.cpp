// Stands in for the generated interface table until the interface's build provides it.
#include "web_assets/web_assets.hpp"

namespace kv::web_assets {

namespace {
constexpr std::string_view index_html =
    "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n<title>Kestavo</title>\n"
    "<link rel=\"stylesheet\" href=\"/assets/stub.css\">\n</head>\n<body>\n<div id=\"root\"></div>\n</body>\n</html>\n";
constexpr std::string_view stub_css = "html,body{margin:0;background:#090d1e;color:#eef1ff}\n";
}  // namespace

std::optional<std::string> load_embedded_asset(std::string_view path) {
  // Matching is exact and case-sensitive; any other path, "/" included, gives nothing.
  if (path == "/index.html") return std::string(index_html);
  if (path == "/assets/stub.css") return std::string(stub_css);
  return std::nullopt;
}

// The sizes are those of the texts themselves, because nothing here is compressed.
std::vector<std::pair<std::string, std::size_t>> list_embedded_assets() {
  return {{"/index.html", index_html.size()}, {"/assets/stub.css", stub_css.size()}};
}

// Always empty, whatever page is named.
std::vector<std::string> embedded_csp_hashes(std::string_view) { return {}; }

}  // namespace kv::web_assets
