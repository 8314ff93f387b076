// kvx classify, slots, grid, reconcile, title, identify: the page readers over a picture (with
// Tesseract, or with a test page's words.json and regions.json and no engine at all) and their
// pure steps over JSON files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/fs.hpp"
#include "base/text.hpp"
#include "json/json.hpp"
#include "kvx.hpp"
#include "platform/fake/fake_ocr.hpp"
#include "platform/tesseract/tesseract_ocr.hpp"
#include "scan/card_grid.hpp"
#include "scan/classify.hpp"
#include "scan/focus.hpp"
#include "scan/ocr.hpp"
#include "scan/png.hpp"
#include "scan/slots.hpp"

namespace {

using namespace kv;

// These are declared ahead so that each Subcommand below can hold its function.
int run_classify(kvx::Args args);
int run_slots(kvx::Args args);
int run_grid(kvx::Args args);
int run_reconcile(kvx::Args args);
int run_title(kvx::Args args);
int run_identify(kvx::Args args);

const kvx::Subcommand classify_command{
    "classify", "F.png [--words W.json --regions R.json] [--json]",
    "which page a picture shows and what it reads (the one-line text; --json: the read JSON); with a test "
    "page's words and regions no OCR engine runs",
    run_classify};
const kvx::Subcommand slots_command{"slots", "F.png [--workers N] [--words W.json --regions R.json]",
                                    "the occupied slots of a set page, one JSON line each, in slot order", run_slots};
const kvx::Subcommand grid_command{"grid", "F.png [--words W.json --regions R.json]",
                                   "the cards of a card grid, one JSON line each", run_grid};
const kvx::Subcommand reconcile_command{
    "reconcile", "SLOTS.json HIST.json [--base N]",
    "fit read slot points to a set's points (HIST: an object value -> count, or an array of the cards' points): "
    "true or false and the points in brackets",
    run_reconcile};
const kvx::Subcommand title_command{"title", "TITLE...", "the set each read title names: KEY NAME, or none",
                                    run_title};
const kvx::Subcommand identify_command{
    "identify", "DIR CARDS.json [--followed KEY]",
    "the Gallery cards of DIR/snapshot.json that read cards are (def ids, one a line), then the log lines it would "
    "write",
    run_identify};

// The picture as a page, with the engine pool installed for the readers: the fake answering from
// the test page's files when they are given, else Tesseract reading the frame.
struct Source {
  // Path of the PNG, read before any engine is chosen.
  std::string picture;
  // Path of words.json. When it is non-empty, the fake backend answers instead of Tesseract.
  std::string words;
  // Path of regions.json, handed to the fake together with words and possibly empty. parse_source
  // refuses it without words.
  std::string regions;
};

// A bad picture fails before any backend is made. With read_words false, ocr_frame is skipped and
// the page is built from the pixels and size alone, as the slots reader wants.
std::expected<scan::OcrPage, std::string> load_page(const Source& source, bool read_words) {
  auto frame = scan::read_png_frame(source.picture);
  if (!frame) return std::unexpected(source.picture + ": " + frame.error());
  std::shared_ptr<platform::OcrBackend> backend;
  if (!source.words.empty()) {
    auto fake = fake::FakeOcr::from_files(source.words, source.regions);
    if (!fake) return std::unexpected(fake.error());
    backend = *fake;
  } else {
    backend = platform::make_tesseract_backend();
  }
  // The engines are installed globally, before ocr_frame and the readers run, since those use the
  // installed pool.
  scan::install_ocr_engines(scan::OcrEngines::make(backend));
  if (!read_words) return scan::OcrPage{std::move(frame->pixels), {}, frame->width, frame->height};
  return scan::ocr_frame(std::move(*frame));
}

// F.png and the options every page reader takes; false on a usage error.
bool parse_source(kvx::Args args, Source& source, const std::function<bool(const std::string&, kvx::Args, std::size_t&)>& more) {
  if (args.empty()) return false;
  source.picture = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--words" && i + 1 < args.size()) source.words = args[++i];
    else if (a == "--regions" && i + 1 < args.size()) source.regions = args[++i];
    else if (!more(a, args, i)) return false;
  }
  // --regions without --words is a usage error, while --words alone is allowed.
  return source.regions.empty() || !source.words.empty();
}

int run_classify(kvx::Args args) {
  Source source;
  bool as_json = false;
  // Only --json is accepted here, and it sets as_json; any other option returns false.
  if (!parse_source(args, source, [&](const std::string& a, kvx::Args, std::size_t&) { return (as_json = a == "--json"); }))
    return kvx::usage_error(classify_command);
  auto page = load_page(source, true);
  if (!page) return kvx::fail(page.error());
  auto read = scan::classify_screen(*page);
  if (!read) return kvx::fail(read.error());
  // escape_control turns control characters in the read text into escapes, so the output is one
  // line.
  kvx::print_line(as_json ? scan::screen_read_to_json(*read) : escape_control(scan::describe_screen_read(*read)));
  return 0;
}

int run_slots(kvx::Args args) {
  Source source;
  std::optional<u32> workers;
  // Takes "--workers N" with N from 1 to 64. Any other option, a missing value, or a bad number
  // makes it a usage error.
  const auto more = [&](const std::string& a, kvx::Args all, std::size_t& i) {
    unsigned long long n = 0;
    if (a != "--workers" || i + 1 >= all.size() || !kvx::parse_u64(all[++i], n) || n == 0 || n > 64) return false;
    workers = static_cast<u32>(n);
    return true;
  };
  if (!parse_source(args, source, more)) return kvx::usage_error(slots_command);
  auto page = load_page(source, false);
  if (!page) return kvx::fail(page.error());
  // Without --workers, the reader picks its own worker count.
  auto slots = workers ? scan::read_slots_parallel(*page, *workers) : scan::read_slots_parallel(*page);
  if (!slots) return kvx::fail(slots.error());
  for (const auto& slot : *slots) kvx::print_line(json::to_string(slot));
  return 0;
}

int run_grid(kvx::Args args) {
  Source source;
  // The grid takes no options beyond the test page's words and regions.
  if (!parse_source(args, source, [](const std::string&, kvx::Args, std::size_t&) { return false; }))
    return kvx::usage_error(grid_command);
  auto page = load_page(source, true);
  if (!page) return kvx::fail(page.error());
  for (const auto& card : scan::read_card_grid(*page)) kvx::print_line(json::to_string(card));
  return 0;
}

// A JSON array of T, or one T per non-empty line (what kvx slots and grid print).
template <typename T>
std::expected<std::vector<T>, std::string> read_list(const std::string& path) {
  // The whole text is tried as one JSON array first. Only when that fails is it read line by line,
  // and an error then names the file but not the line.
  const auto text = read_file(path);
  if (!text) return std::unexpected(path + ": " + text.error());
  if (auto list = json::read_text<std::vector<T>>(*text)) return std::move(*list);
  std::vector<T> out;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    const std::string_view line(text->data() + start, end - start);
    // start moves past the newline before the blank check, so continue still advances.
    start = end + 1;
    // Lines holding only spaces, tabs or carriage returns are skipped, so a file of blank lines
    // yields an empty list.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    auto item = json::read_text<T>(line);
    if (!item) return std::unexpected(path + ": " + item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

std::expected<scan::PointsHistogram, std::string> read_histogram(const std::string& path) {
  const auto text = read_file(path);
  if (!text) return std::unexpected(path + ": " + text.error());
  // In the array form, each value is counted: [3,3,5] gives 3→2 and 5→1.
  if (auto values = json::read_text<std::vector<u32>>(*text)) {
    scan::PointsHistogram h;
    for (const u32 v : *values) ++h[v];
    return h;
  }
  auto counts = json::read_text<std::map<std::string, u32>>(*text);
  if (!counts) return std::unexpected(path + ": expected an array of points or an object of counts");
  scan::PointsHistogram h;
  for (const auto& [key, count] : *counts) {
    unsigned long long v = 0;
    // In the object form, keys must be decimal text that fits in u32, and each count is taken as
    // given.
    if (!kvx::parse_u64(key, v) || v > 0xFFFF'FFFFULL) return std::unexpected(path + ": not a points value: " + key);
    h[static_cast<u32>(v)] = count;
  }
  return h;
}

int run_reconcile(kvx::Args args) {
  // Either the two files alone, or the two files followed by "--base N".
  if (args.size() != 2 && args.size() != 4) return kvx::usage_error(reconcile_command);
  std::optional<u32> base;
  if (args.size() == 4) {
    unsigned long long n = 0;
    if (args[2] != "--base" || !kvx::parse_u64(args[3], n) || n > 0xFFFF'FFFFULL)
      return kvx::usage_error(reconcile_command);
    base = static_cast<u32>(n);
  }
  auto slots = read_list<scan::SlotRead>(args[0]);
  if (!slots) return kvx::fail(slots.error());
  const auto histogram = read_histogram(args[1]);
  if (!histogram) return kvx::fail(histogram.error());
  // slots is passed as a modifiable vector and its points are printed after the call, so the line
  // shows them as they stand once reconciling is done.
  const bool fit = scan::reconcile_slot_points(*slots, *histogram, base);
  std::string line = fit ? "true [" : "false [";
  for (std::size_t i = 0; i < slots->size(); ++i) {
    if (i > 0) line += ' ';
    // A slot with no points prints "?", as in "true [3 ? 5]".
    line += (*slots)[i].points ? std::to_string(*(*slots)[i].points) : "?";
  }
  kvx::print_line(line + "]");
  return 0;
}

int run_title(kvx::Args args) {
  if (args.empty()) return kvx::usage_error(title_command);
  // Each argument is matched on its own and gets one output line, in argument order.
  for (const auto& title : args) {
    const auto set = scan::match_set_title(title);
    // Only the name is escaped; the key is printed as the database holds it.
    kvx::print_line(set ? set->key + " " + escape_control(set->name) : "none");
  }
  return 0;
}

int run_identify(kvx::Args args) {
  // Either DIR and CARDS.json alone, or those followed by "--followed KEY".
  if (args.size() != 2 && args.size() != 4) return kvx::usage_error(identify_command);
  std::optional<std::string> followed;
  if (args.size() == 4) {
    if (args[2] != "--followed") return kvx::usage_error(identify_command);
    followed = args[3];
  }
  auto snapshot = kvx::read_snapshot(args[0]);
  if (!snapshot) return kvx::fail(args[0] + "/snapshot.json: " + snapshot.error());
  auto cards = read_list<gallery::GridCard>(args[1]);
  if (!cards) return kvx::fail(cards.error());
  // The log goes to a folder of its own: DIR is only read.
  char pattern[] = "/tmp/kvx-identify-XXXXXX";
  // mkdtemp replaces the XXXXXX in pattern in place, so pattern then holds the new folder's path.
  if (!::mkdtemp(pattern)) return kvx::fail("cannot make a temporary folder");
  const std::filesystem::path log_dir = pattern;
  store::Store store;
  store.snapshot = std::move(*snapshot);
  // data_dir points at the temporary folder, so tracking.log is written there and DIR stays
  // untouched.
  store.data_dir = log_dir;
  store.followed_set = followed;
  // All ids are printed first; the log is read only after identify_cards has returned.
  for (const auto id : scan::identify_cards(store, *cards)) kvx::print_line(std::to_string(id));
  // When no log was written, the stream fails to open and no log lines follow.
  std::ifstream log(log_dir / "tracking.log");
  for (std::string line; std::getline(log, line);) {
    // "<unix seconds> <text>": the time is left out, so the output stays the same from run to run.
    const auto blank = line.find(' ');
    kvx::print_line(blank == std::string::npos ? line : line.substr(blank + 1));
  }
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing, and the exit status stays 0.
  std::filesystem::remove_all(log_dir, ec);
  return 0;
}

}  // namespace
