// genpage: draws one scene of the game's pages with its truth files.
//
//   genpage SCENE.json --size WxH [--font dejavu|roboto|liberation] [--variant clean|screen]
//           [--seed N] --out DIR
//
// DIR gets page.png, words.json (the words a frame read finds), regions.json (every word drawn,
// for the fake engine's region reads) and expect.json (the read a reader must give).
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "pages/page.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: genpage SCENE.json --size WxH [--font dejavu|roboto|liberation] [--variant clean|screen] "
               "[--seed N] --out DIR\n");
  return 2;
}

template <class T>
bool number(std::string_view s, T& out) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  kvpages::Options options;
  std::string scene = argv[1];
  std::string out;
  bool sized = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--size" && has_value) {
      const std::string_view v = argv[++i];
      const auto x = v.find('x');
      if (x == std::string_view::npos || !number(v.substr(0, x), options.width) ||
          !number(v.substr(x + 1), options.height))
        return usage();
      sized = true;
    } else if (a == "--font" && has_value) {
      options.font = argv[++i];
    } else if (a == "--variant" && has_value) {
      const std::string_view v = argv[++i];
      if (v != "clean" && v != "screen") return usage();
      options.screen = v == "screen";
    } else if (a == "--seed" && has_value) {
      if (!number(std::string_view(argv[++i]), options.seed)) return usage();
    } else if (a == "--out" && has_value) {
      out = argv[++i];
    } else {
      return usage();
    }
  }
  if (!sized || out.empty()) return usage();
  const auto page = kvpages::generate_page_file(scene, options);
  if (!page) {
    std::printf("error: %s\n", page.error().c_str());
    return 1;
  }
  if (const auto written = kvpages::write_page(*page, out); !written) {
    std::printf("error: %s\n", written.error().c_str());
    return 1;
  }
  std::printf("%s\n", kv::scan::describe_screen_read(page->expect.read).c_str());
  return 0;
}
