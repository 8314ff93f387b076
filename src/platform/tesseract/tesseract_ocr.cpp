#include "platform/tesseract/tesseract_ocr.hpp"

#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <tesseract/capi.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.hpp"
#include "base/environment.hpp"

namespace kv::platform {

namespace {

// Whether a tuned engine is recognizing on the calling thread (the OpenMP regions the library
// starts then run on it, and its line pictures are handed over uncompressed), and the "parallel
// sections" region running so, if any.
struct InlineSections {
  unsigned next, count;
};
struct TunedRecognition {
  bool on = false;
  InlineSections* sections = nullptr;
};
thread_local TunedRecognition tuned_recognition;

constexpr const char* debian_model_dir = "/usr/share/tesseract-ocr/5/tessdata";
constexpr const char* language = "eng";

// The OCR library is loaded when the first engine starts, not with the program: OpenMP, which it
// brings, reads OMP_THREAD_LIMIT as it loads, and a start that reads no screen never pays for the
// library. Its C interface is called through this table; leptonica comes with it.
#define KVX_OCR_FUNCTIONS(F)                                                                                       \
  F(TessBaseAPICreate) F(TessBaseAPIDelete) F(TessBaseAPIInit4) F(TessBaseAPIEnd) F(TessBaseAPISetVariable)        \
  F(TessBaseAPISetPageSegMode) F(TessBaseAPISetImage) F(TessBaseAPISetImage2) F(TessBaseAPISetInputImage)         \
  F(TessBaseAPISetSourceResolution) F(TessBaseAPIRecognize) F(TessBaseAPIClear) F(TessBaseAPIGetIterator)         \
  F(TessBaseAPIGetThresholdedImage) F(TessMonitorCreate) F(TessMonitorDelete) F(TessMonitorSetCancelFunc)         \
  F(TessMonitorSetCancelThis) F(TessResultIteratorDelete) F(TessResultIteratorNext) F(TessResultIteratorGetUTF8Text) \
  F(TessResultIteratorGetPageIteratorConst) F(TessDeleteText) F(TessPageIteratorCopy) F(TessPageIteratorDelete)    \
  F(TessPageIteratorNext) F(TessPageIteratorIsAtBeginningOf) F(TessPageIteratorIsAtFinalElement)                 \
  F(TessPageIteratorBoundingBox) F(TessPageIteratorBaseline) F(pixCreate) F(pixDestroy) F(pixGetWidth)           \
  F(pixGetHeight) F(pixGetDepth) F(pixGetWpl) F(pixGetData) F(pixWriteMemSpix)

struct OcrLibrary {
#define KVX_OCR_MEMBER(name) decltype(&::name) name = nullptr;
  KVX_OCR_FUNCTIONS(KVX_OCR_MEMBER)
#undef KVX_OCR_MEMBER
};

// Set once the library is loaded, before any of its code runs.
std::atomic<void*> ocr_library_handle{nullptr};

// The library, loaded on the first call; a library that cannot be loaded stays so for the run.
std::expected<const OcrLibrary*, std::string> ocr_library() {
  static const auto loaded = []() -> std::expected<const OcrLibrary*, std::string> {
    void* handle = ::dlopen(KVX_TESSERACT_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return std::unexpected(std::string("cannot load the OCR library: ") + ::dlerror());
    auto library = std::make_unique<OcrLibrary>();
#define KVX_OCR_RESOLVE(name)                                                                    \
  library->name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                   \
  if (!library->name) return std::unexpected(std::string("the OCR library has no ") + #name);
    KVX_OCR_FUNCTIONS(KVX_OCR_RESOLVE)
#undef KVX_OCR_RESOLVE
    ocr_library_handle.store(handle, std::memory_order_release);
    return library.release();
  }();
  return loaded;
}

// The library's functions, once an engine exists.
const OcrLibrary& ocr() { return **ocr_library(); }

// The cancel hook Tesseract calls between words: the deadline is on the program's monotonic
// clock, so tests can move it.
struct Deadline {
  MonoTime at;
  bool passed = false;
};

bool past_deadline(void* data, int /*words*/) {
  auto* deadline = static_cast<Deadline*>(data);
  if (mono_now() >= deadline->at) deadline->passed = true;
  return deadline->passed;
}

// Before it finds a row's words, Tesseract decides whether the row is set in a fixed-pitch font,
// trying pitch after pitch by dynamic programming: a twentieth of a small region read. The game
// writes in proportional fonts only, and the recogniser reads a row as one line whatever cells
// the row was cut into: tuned engines take every row as proportional. The setting is the
// library's, one for every engine in the process, so it is written only when it changes: in the
// program, whose engines are all tuned, once, as the first engine starts; the benchmark's untuned
// engine sets it back while it reads (the two never read at the same time).
std::mutex proportional_rows_mutex;
std::atomic<int> proportional_rows{-1};  // -1: as the library starts

void take_rows_as_proportional(TessBaseAPI* api, bool on) {
  if (proportional_rows.load(std::memory_order_acquire) == int{on}) return;
  const std::lock_guard lock(proportional_rows_mutex);
  if (proportional_rows.load(std::memory_order_relaxed) == int{on}) return;
  ocr().TessBaseAPISetVariable(api, "textord_all_prop", on ? "1" : "0");
  proportional_rows.store(int{on}, std::memory_order_release);
}

// A grey picture as a leptonica picture: one bit a pixel (1 black: darker than mid grey) for a
// picture that is black and white already, or 8 bits a pixel.
Pix* leptonica_pix(std::span<const u8> grey, u32 w, u32 h, bool one_bit) {
  const OcrLibrary& lib = ocr();
  Pix* pix = lib.pixCreate(static_cast<l_int32>(w), static_cast<l_int32>(h), one_bit ? 1 : 8);
  if (!pix) return nullptr;
  const l_int32 wpl = lib.pixGetWpl(pix);
  l_uint32* data = lib.pixGetData(pix);
  for (u32 y = 0; y < h; ++y) {
    const u8* in = grey.data() + u64{y} * w;
    l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    for (u32 x = 0; x < w; ++x) {
      if (!one_bit) SET_DATA_BYTE(line, x, in[x]);
      else if (in[x] < 128) line[x / 32] |= 0x8000'0000U >> (x % 32);
    }
  }
  return pix;
}

struct Cell {
  u8 low = 255, high = 0;
  u32 sum = 0, count = 0;
};

// The cells of the picture where two flat grounds meet in a straight edge, the border of a button
// or a panel, each with a flat cell of either ground beside it, both grounds drawn light. Such a cell holds no text: each of
// its pixels is drawn as the nearer ground is drawn, else the border comes out as a dark frame,
// inside which the page layout finds no text ("Confirm Changes" on its yellow button was never
// read at 2560x1440).
struct EdgeGrounds {
  static constexpr u64 none = ~u64{0};
  u64 dark = none, light = none;
};

std::vector<EdgeGrounds> ground_edges(std::span<const u8> grey, u32 w, u32 h, u32 cell, std::span<const Cell> cells,
                                      std::span<const u8> invert, u32 cw, u32 ch) {
  constexpr u32 flat_range = 48, same_ground = 40;
  const auto flat = [](const Cell& c) { return u32{c.high} - c.low < flat_range; };
  const auto mean = [](const Cell& c) { return c.count == 0 ? 0u : c.sum / c.count; };
  const auto near = [](u32 level, u32 ground) { return (level > ground ? level - ground : ground - level) < same_ground; };
  std::vector<EdgeGrounds> edges(cells.size());
  for (u32 cy = 0; cy < ch; ++cy)
    for (u32 cx = 0; cx < cw; ++cx) {
      const Cell& c = cells[u64{cy} * cw + cx];
      if (flat(c)) continue;
      EdgeGrounds g;
      u32 darks = 0, lights = 0;
      for (u32 y = cy > 0 ? cy - 1 : 0; y <= std::min(ch - 1, cy + 1); ++y)
        for (u32 x = cx > 0 ? cx - 1 : 0; x <= std::min(cw - 1, cx + 1); ++x) {
          const u64 i = u64{y} * cw + x;
          // Only a ground drawn light: where a ground is drawn dark, its border is better left alone.
          if (!flat(cells[i]) || (invert[i] ? 255 - mean(cells[i]) : mean(cells[i])) < 128) continue;
          if (near(mean(cells[i]), c.low)) {
            g.dark = i;
            ++darks;
          } else if (near(mean(cells[i]), c.high)) {
            g.light = i;
            ++lights;
          }
        }
      // A straight edge has a row of each ground beside it.
      if (darks < 3 || lights < 3) continue;
      // Text leaves much grey between the two grounds; an edge only the line or two that a
      // screen's compression blurs.
      u32 between = 0;
      for (u32 y = cy * cell; y < std::min(h, (cy + 1) * cell); ++y)
        for (u32 x = cx * cell; x < std::min(w, (cx + 1) * cell); ++x) {
          const u32 p = grey[u64{y} * w + x];
          between += p >= c.low + same_ground && p + same_ground <= c.high;
        }
      if (between * 5 < c.count) edges[u64{cy} * cw + cx] = g;
    }
  return edges;
}

// Tesseract reads dark text on a light ground. The game writes light text on dark panels and
// cards, and dark text on light buttons and cards (yellow ones barely lighter than mid grey):
// every pixel whose neighbourhood has a dark ground is inverted, so all text comes out dark on
// light. The ground is the side of the neighbourhood's mid-range that its mean falls on, since
// text covers less of it than the ground does; a neighbourhood without the contrast of text (a busy
// background, a photo) goes by its mean.
// Neighbourhoods are 5 x 5 cells of about 10 reference units: wide enough to hold the ground
// around the largest text, narrow enough for the padding of buttons. Borders lose their frames
// at every size: in a small frame a button's neighbourhoods reach past its border, and without
// this "Confirm Changes" on its yellow button was never read at 1280x720.
void dark_on_light(std::span<const u8> grey, u32 w, u32 h, std::vector<u8>& out) {
  const u32 content_width = std::min<u32>(w, static_cast<u32>(u64{h} * 16 / 9));
  const u32 cell = std::max<u32>(2, content_width / 192);
  const u32 cw = (w + cell - 1) / cell, ch = (h + cell - 1) / cell;
  std::vector<Cell> cells(u64{cw} * ch);
  for (u32 y = 0; y < h; ++y) {
    const u8* row = grey.data() + u64{y} * w;
    Cell* line = cells.data() + u64{y / cell} * cw;
    for (u32 x = 0; x < w; ++x) {
      Cell& c = line[x / cell];
      c.low = std::min(c.low, row[x]);
      c.high = std::max(c.high, row[x]);
      c.sum += row[x];
      ++c.count;
    }
  }
  constexpr u32 reach = 2;
  std::vector<u8> invert(cells.size());
  for (u32 cy = 0; cy < ch; ++cy)
    for (u32 cx = 0; cx < cw; ++cx) {
      u32 low = 255, high = 0;
      u64 sum = 0, count = 0;
      for (u32 y = cy > reach ? cy - reach : 0; y <= std::min(ch - 1, cy + reach); ++y)
        for (u32 x = cx > reach ? cx - reach : 0; x <= std::min(cw - 1, cx + reach); ++x) {
          const Cell& c = cells[u64{y} * cw + x];
          low = std::min<u32>(low, c.low);
          high = std::max<u32>(high, c.high);
          sum += c.sum;
          count += c.count;
        }
      const u64 middle = high - low < 96 ? 128 : (low + high) / 2;
      invert[u64{cy} * cw + cx] = sum < middle * count;
    }
  const std::vector<EdgeGrounds> edges = ground_edges(grey, w, h, cell, cells, invert, cw, ch);
  out.resize(grey.size());
  for (u32 y = 0; y < h; ++y) {
    const u8* in = grey.data() + u64{y} * w;
    const u64 line = u64{y / cell} * cw;
    u8* o = out.data() + u64{y} * w;
    for (u32 x = 0; x < w; ++x) {
      const u64 i = line + x / cell;
      const EdgeGrounds& g = edges[i];
      const u64 ground = g.dark == EdgeGrounds::none ? i
                         : in[x] * 2u < u32{cells[i].low} + cells[i].high ? g.dark
                                                                          : g.light;
      o[x] = invert[ground] ? static_cast<u8>(255 - in[x]) : in[x];
    }
  }
}

// Whether most of a picture is darker than mid grey: text covers less of it than its ground.
bool dark_ground(std::span<const u8> grey) {
  std::array<u64, 256> counts{};
  for (const u8 v : grey) ++counts[v];
  u64 dark = 0;
  for (u32 v = 0; v < 128; ++v) dark += counts[v];
  return dark * 2 > grey.size();
}

// A region cut beside a card's edge has a dark stripe along its own edge, which the page layout
// takes for a piece of text on the line and the rating beside it is lost. Rows and columns from a
// picture's edges inwards that are dark (60 levels below its median) for four fifths of their
// length are drawn in the median, up to the first that is not.
void clear_edge_stripes(std::vector<u8>& grey, u32 w, u32 h) {
  if (w == 0 || h == 0) return;
  std::array<u64, 256> counts{};
  for (const u8 v : grey) ++counts[v];
  u32 median = 0;
  for (u64 seen = 0; median < 256; ++median) {
    seen += counts[median];
    if (seen * 2 > grey.size()) break;
  }
  if (median < 60) return;
  const u32 dark = median - 60;
  const auto at = [&](u32 x, u32 y) -> u8& { return grey[u64{y} * w + x]; };
  const auto clear_column = [&](u32 x) {
    u32 n = 0;
    for (u32 y = 0; y < h; ++y) n += at(x, y) < dark;
    if (u64{n} * 5 < u64{h} * 4) return false;
    for (u32 y = 0; y < h; ++y) at(x, y) = static_cast<u8>(median);
    return true;
  };
  const auto clear_row = [&](u32 y) {
    u32 n = 0;
    for (u32 x = 0; x < w; ++x) n += at(x, y) < dark;
    if (u64{n} * 5 < u64{w} * 4) return false;
    for (u32 x = 0; x < w; ++x) at(x, y) = static_cast<u8>(median);
    return true;
  };
  for (u32 x = 0; x < w && clear_column(x); ++x) {
  }
  for (u32 x = w; x > 0 && clear_column(x - 1); --x) {
  }
  for (u32 y = 0; y < h && clear_row(y); ++y) {
  }
  for (u32 y = h; y > 0 && clear_row(y - 1); --y) {
  }
}

// A region picture enlarged by repeating pixels has the steps of its pixels along every stroke,
// which the recogniser reads as letters' corners ("CDM" as "COM" at 1920x1080). A box of the
// enlargement's own size run along the rows and then the columns turns the steps into ramps: the
// picture the region would be, enlarged smoothly (bilinear).
void smooth_steps(std::vector<u8>& grey, u32 w, u32 h, u32 scale) {
  if (scale < 2 || w < scale || h < scale) return;
  std::vector<u32> line;
  const auto run = [&](u8* first, u32 n, u32 step) {
    line.assign(n + 1, 0);
    for (u32 i = 0; i < n; ++i) line[i + 1] = line[i] + first[u64{i} * step];
    const u32 before = (scale - 1) / 2, after = scale - 1 - before;
    for (u32 i = 0; i < n; ++i) {
      const u32 from = i >= before ? i - before : 0, to = std::min(n, i + after + 1);
      first[u64{i} * step] = static_cast<u8>((line[to] - line[from] + (to - from) / 2) / (to - from));
    }
  };
  for (u32 y = 0; y < h; ++y) run(grey.data() + u64{y} * w, w, 1);
  for (u32 x = 0; x < w; ++x) run(grey.data() + x, h, w);
}

// Bilinear enlargement of a grey picture.
void enlarge(std::span<const u8> grey, u32 w, u32 h, u32 ow, u32 oh, std::vector<u8>& out) {
  out.resize(u64{ow} * oh);
  const f32 sx = static_cast<f32>(w) / static_cast<f32>(ow), sy = static_cast<f32>(h) / static_cast<f32>(oh);
  for (u32 y = 0; y < oh; ++y) {
    const f32 fy = std::max(0.0f, (static_cast<f32>(y) + 0.5f) * sy - 0.5f);
    const u32 y0 = std::min(static_cast<u32>(fy), h - 1), y1 = std::min(y0 + 1, h - 1);
    const f32 ty = fy - static_cast<f32>(y0);
    const u8* r0 = grey.data() + u64{y0} * w;
    const u8* r1 = grey.data() + u64{y1} * w;
    u8* o = out.data() + u64{y} * ow;
    for (u32 x = 0; x < ow; ++x) {
      const f32 fx = std::max(0.0f, (static_cast<f32>(x) + 0.5f) * sx - 0.5f);
      const u32 x0 = std::min(static_cast<u32>(fx), w - 1), x1 = std::min(x0 + 1, w - 1);
      const f32 tx = fx - static_cast<f32>(x0);
      const f32 top = static_cast<f32>(r0[x0]) + (static_cast<f32>(r0[x1]) - static_cast<f32>(r0[x0])) * tx;
      const f32 bottom = static_cast<f32>(r1[x0]) + (static_cast<f32>(r1[x1]) - static_cast<f32>(r1[x0])) * tx;
      o[x] = static_cast<u8>(std::lround(top + (bottom - top) * ty));
    }
  }
}

class TesseractEngine final : public OcrEngine {
 public:
  explicit TesseractEngine(bool tuned) : api_(ocr().TessBaseAPICreate()), tuned_(tuned) {}
  ~TesseractEngine() override {
    ocr().TessBaseAPIEnd(api_);
    ocr().TessBaseAPIDelete(api_);
  }
  TesseractEngine(const TesseractEngine&) = delete;
  TesseractEngine& operator=(const TesseractEngine&) = delete;

  std::expected<void, std::string> init(const std::filesystem::path& dir) {
    // Messages such as "Estimating resolution" would otherwise go to the standard error stream.
    char name[] = "debug_file";
    char value[] = "/dev/null";
    char* names[] = {name};
    char* values[] = {value};
    if (ocr().TessBaseAPIInit4(api_, dir.c_str(), language, tesseract::OEM_LSTM_ONLY, nullptr, 0, names, values, 1,
                               FALSE) != 0)
      return std::unexpected(model_error(dir));
    if (tuned_) take_rows_as_proportional(api_, true);
    return {};
  }

  static std::string model_error(const std::filesystem::path& dir) {
    return "cannot load the OCR model " + std::string(language) + " from " + dir.string();
  }

  std::expected<std::vector<OcrWord>, std::string> recognize(const OcrRequest& request) override {
    std::vector<OcrWord> words;
    // Tesseract cannot take a picture narrower or lower than 3 pixels; there is nothing to read.
    if (request.width < 3 || request.height < 3 || request.grey.size() < u64{request.width} * request.height)
      return words;
    const bool frame = request.layout == OcrLayout::sparse_text;
    const OcrLibrary& lib = ocr();
    lib.TessBaseAPISetPageSegMode(api_, frame ? tesseract::PSM_SPARSE_TEXT : tesseract::PSM_SINGLE_BLOCK);
    std::span<const u8> grey = request.grey;
    // Tuned, a frame is turned dark on light and thresholded locally (Sauvola), since one
    // threshold for a whole screen takes its panels and cards for text; the retry of doubtful
    // lines inverted then only costs time. Regions come enlarged; those thresholded already keep
    // the global threshold.
    const bool tuned_frame = tuned_ && frame;
    // A region left grey gets the same local threshold: one threshold for the whole region takes
    // a card's dark edge for the ground and loses the rating beside it on a blurred screen.
    const bool grey_region = !frame && (!request.region || !request.region->threshold);
    set_variable("thresholding_method", tuned_ && (frame || grey_region) ? "2" : "0", thresholding_method_);
    set_variable("tessedit_do_invert", tuned_frame ? "0" : "1", do_invert_);
    take_rows_as_proportional(api_, tuned_);
    // Small frames' text is too small for the model: they are read one and a half times larger.
    const f32 enlarged = tuned_frame && request.height < 960 ? 1.5f : 1.0f;
    if (tuned_frame) {
      dark_on_light(grey, request.width, request.height, inverted_);
      grey = inverted_;
    } else if (tuned_) {
      inverted_.assign(grey.begin(), grey.end());
      // A region on a dark ground (light points on a dark card) would be read once as it is,
      // badly, and again inverted: it is inverted first. The retry stays for the doubtful rest.
      if (dark_ground(grey)) std::ranges::transform(inverted_, inverted_.begin(), [](u8 v) { return static_cast<u8>(255 - v); });
      if (grey_region) clear_edge_stripes(inverted_, request.width, request.height);
      if (grey_region && request.region) smooth_steps(inverted_, request.width, request.height, request.region->scale);
      grey = inverted_;
    }
    u32 width = request.width, height = request.height;
    if (enlarged != 1.0f) {
      width = request.width * 3 / 2;
      height = request.height * 3 / 2;
      enlarge(grey, request.width, request.height, width, height, enlarged_);
      grey = enlarged_;
    }
    // A region the reader thresholded is black and white: a tuned engine hands it over as such,
    // which spares the library its own thresholding (Otsu, which gives the same picture back), and
    // gives the recogniser the same picture as grey to read from.
    const bool black_and_white = tuned_ && !frame && request.region && request.region->threshold;
    Pix* binary = black_and_white ? leptonica_pix(grey, width, height, true) : nullptr;
    Pix* original = binary ? leptonica_pix(grey, width, height, false) : nullptr;
    if (binary && original) {
      lib.TessBaseAPISetImage2(api_, binary);
      lib.TessBaseAPISetInputImage(api_, original);  // the library's from now on
    } else {
      if (original) lib.pixDestroy(&original);
      lib.TessBaseAPISetImage(api_, grey.data(), static_cast<int>(width), static_cast<int>(height), 1,
                              static_cast<int>(width));
    }
    if (binary) lib.pixDestroy(&binary);
    lib.TessBaseAPISetSourceResolution(api_, 70);
    const bool was_tuned = std::exchange(tuned_recognition.on, tuned_);
    Deadline deadline{mono_now() + request.time_limit};
    const std::unique_ptr<ETEXT_DESC, decltype(lib.TessMonitorDelete)> monitor(lib.TessMonitorCreate(),
                                                                                lib.TessMonitorDelete);
    lib.TessMonitorSetCancelFunc(monitor.get(), past_deadline);
    lib.TessMonitorSetCancelThis(monitor.get(), &deadline);
    const int rc = lib.TessBaseAPIRecognize(api_, monitor.get());
    tuned_recognition.on = was_tuned;
    if (deadline.passed || past_deadline(&deadline, 0)) {
      lib.TessBaseAPIClear(api_);
      return std::unexpected("recognition timed out after " + std::to_string(request.time_limit.count()) + " ms");
    }
    if (rc != 0) {
      lib.TessBaseAPIClear(api_);
      return std::unexpected(std::string("recognition failed"));
    }
    collect(words);
    lib.TessBaseAPIClear(api_);
    if (enlarged != 1.0f)
      for (auto& w : words) {
        w.x /= enlarged;
        w.y /= enlarged;
        w.width /= enlarged;
        w.height /= enlarged;
      }
    return words;
  }

 private:
  // Words with their ink's x and width and their line's top and height: from the line's highest
  // ink down to its lowest, or to 0.3 of its height above the baseline below it when nothing
  // reaches deeper (a line without descenders gets the depth it would have with them).
  // The engine sometimes takes two rows of text for one line (a card's attribute labels over
  // their numbers): words whose ink shares no rows with the others' are a line of their own,
  // on the baseline most of their letters stand on.
  void collect(std::vector<OcrWord>& words) {
    const OcrLibrary& lib = ocr();
    const std::unique_ptr<TessResultIterator, decltype(lib.TessResultIteratorDelete)> it(
        lib.TessBaseAPIGetIterator(api_), lib.TessResultIteratorDelete);
    if (!it) return;
    const auto destroy = [](Pix* p) { ocr().pixDestroy(&p); };
    const std::unique_ptr<Pix, decltype(destroy)> binary(lib.TessBaseAPIGetThresholdedImage(api_), destroy);
    const TessPageIterator* page = lib.TessResultIteratorGetPageIteratorConst(it.get());
    std::vector<Ink> line;
    f32 line_top = 0, line_bottom = 0, line_baseline = 0;
    const auto close_line = [&] {
      settle_line(words, line, line_top, line_bottom, line_baseline);
      line.clear();
    };
    do {
      if (lib.TessPageIteratorIsAtBeginningOf(page, tesseract::RIL_TEXTLINE)) {
        close_line();
        line_bounds(page, line_top, line_bottom, line_baseline);
      }
      // An empty place (no word) has no text.
      const std::unique_ptr<char, decltype(lib.TessDeleteText)> text(
          lib.TessResultIteratorGetUTF8Text(it.get(), tesseract::RIL_WORD), lib.TessDeleteText);
      int left = 0, top = 0, right = 0, bottom = 0;
      if (!text || !lib.TessPageIteratorBoundingBox(page, tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
      line.push_back(word_ink(page, words.size(), line_top, line_bottom, top, bottom));
      if (line.back().guessed) ink_columns(binary.get(), line.back(), left, right);
      words.push_back(OcrWord{text.get(), static_cast<f32>(left), 0, static_cast<f32>(right - left), 0});
    } while (lib.TessResultIteratorNext(it.get(), tesseract::RIL_WORD));
    close_line();
  }

  // A word's ink rows and the row most of its letters end on.
  struct Ink {
    std::size_t word;
    f32 top, bottom, base;
    bool guessed = false;  // a letter's box was the engine's guess
  };

  // The word's ink from its letters' boxes. The engine gives a letter it could not match to a
  // piece of ink a box reaching beyond the line's ink (its picture's whole height): such a box
  // says nothing of the rows the word takes, and a word of nothing else takes its box cut to
  // the line's.
  static Ink word_ink(const TessPageIterator* word, std::size_t index, f32 line_top, f32 line_bottom, int word_top,
                      int word_bottom) {
    const OcrLibrary& lib = ocr();
    // The word's own place as a page iterator, which walks its letters and stops at its end.
    const std::unique_ptr<TessPageIterator, decltype(lib.TessPageIteratorDelete)> letter(
        lib.TessPageIteratorCopy(word), lib.TessPageIteratorDelete);
    std::vector<int> bottoms;
    Ink ink{index, line_bottom, line_top, 0};
    do {
      int left = 0, top = 0, right = 0, bottom = 0;
      if (!lib.TessPageIteratorBoundingBox(letter.get(), tesseract::RIL_SYMBOL, &left, &top, &right, &bottom)) continue;
      if (static_cast<f32>(top) < line_top || static_cast<f32>(bottom) > line_bottom) {
        ink.guessed = true;
        continue;
      }
      ink.top = std::min(ink.top, static_cast<f32>(top));
      ink.bottom = std::max(ink.bottom, static_cast<f32>(bottom));
      bottoms.push_back(bottom);
    } while (!lib.TessPageIteratorIsAtFinalElement(letter.get(), tesseract::RIL_WORD, tesseract::RIL_SYMBOL) &&
             lib.TessPageIteratorNext(letter.get(), tesseract::RIL_SYMBOL));
    if (bottoms.empty()) {
      ink.top = std::clamp(static_cast<f32>(word_top), line_top, line_bottom);
      ink.bottom = std::clamp(static_cast<f32>(word_bottom), ink.top, line_bottom);
      ink.base = ink.bottom;
      ink.guessed = true;
      return ink;
    }
    std::ranges::nth_element(bottoms, bottoms.begin() + static_cast<std::ptrdiff_t>(bottoms.size() / 2));
    ink.base = static_cast<f32>(bottoms[bottoms.size() / 2]);
    return ink;
  }

  // A word with guessed letters is cut to the columns of its box that hold ink (of the picture as
  // the engine thresholded it) in the rows its letters take: a guessed letter's box may start
  // or end well beside its ink.
  static void ink_columns(Pix* binary, const Ink& ink, int& left, int& right) {
    const OcrLibrary& lib = ocr();
    if (!binary || lib.pixGetDepth(binary) != 1) return;
    const int w = lib.pixGetWidth(binary), h = lib.pixGetHeight(binary), wpl = lib.pixGetWpl(binary);
    const l_uint32* data = lib.pixGetData(binary);
    const int y0 = std::max(0, static_cast<int>(ink.top)), y1 = std::min(h, static_cast<int>(ink.bottom));
    const auto column_has_ink = [&](int x) {
      for (int y = y0; y < y1; ++y)
        if (GET_DATA_BIT(data + static_cast<std::ptrdiff_t>(y) * wpl, x)) return true;
      return false;
    };
    int from = std::max(0, left), to = std::min(w, right);
    while (from < to && !column_has_ink(from)) ++from;
    while (to > from && !column_has_ink(to - 1)) --to;
    if (from >= to) return;
    left = from;
    right = to;
  }

  static f32 line_depth(f32 top, f32 bottom, f32 baseline) {
    return baseline > top ? std::max(bottom, std::round(baseline + 0.3f * (baseline - top))) : bottom;
  }

  static void settle_line(std::vector<OcrWord>& words, std::vector<Ink>& line, f32 top, f32 bottom, f32 baseline) {
    if (line.empty()) return;
    // Rows: words sorted by their ink's top, a word joining the row its ink overlaps by a
    // quarter of the lower of the two heights.
    std::ranges::sort(line, {}, &Ink::top);
    std::vector<std::pair<std::size_t, std::size_t>> rows;  // [first, last) in line
    f32 row_top = 0, row_bottom = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const Ink& ink = line[i];
      const f32 shared = std::min(row_bottom, ink.bottom) - std::max(row_top, ink.top);
      const f32 least = std::min(row_bottom - row_top, ink.bottom - ink.top);
      if (!rows.empty() && shared > 0 && shared * 4 >= least) {
        rows.back().second = i + 1;
        row_top = std::min(row_top, ink.top);
        row_bottom = std::max(row_bottom, ink.bottom);
        continue;
      }
      rows.emplace_back(i, i + 1);
      row_top = ink.top;
      row_bottom = ink.bottom;
    }
    if (rows.size() == 1) {
      for (const Ink& ink : line) {
        top = std::min(top, ink.top);
        bottom = std::max(bottom, ink.bottom);
      }
      bottom = line_depth(top, bottom, baseline);
      for (const Ink& ink : line) {
        words[ink.word].y = top;
        words[ink.word].height = bottom - top;
      }
      return;
    }
    for (const auto& [first, last] : rows) {
      f32 row_top = line[first].top, row_bottom = line[first].bottom;
      std::vector<f32> bases;
      for (std::size_t i = first; i < last; ++i) {
        row_top = std::min(row_top, line[i].top);
        row_bottom = std::max(row_bottom, line[i].bottom);
        bases.push_back(line[i].base);
      }
      std::ranges::nth_element(bases, bases.begin() + static_cast<std::ptrdiff_t>(bases.size() / 2));
      row_bottom = line_depth(row_top, row_bottom, bases[bases.size() / 2]);
      for (std::size_t i = first; i < last; ++i) {
        words[line[i].word].y = row_top;
        words[line[i].word].height = row_bottom - row_top;
      }
    }
  }

  static void line_bounds(const TessPageIterator* it, f32& top, f32& bottom, f32& baseline) {
    const OcrLibrary& lib = ocr();
    int left = 0, line_top = 0, right = 0, line_bottom = 0;
    lib.TessPageIteratorBoundingBox(it, tesseract::RIL_TEXTLINE, &left, &line_top, &right, &line_bottom);
    top = static_cast<f32>(line_top);
    bottom = static_cast<f32>(line_bottom);
    baseline = top;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (lib.TessPageIteratorBaseline(it, tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2)) baseline = static_cast<f32>(y1 + y2) / 2;
  }

  // The library looks a variable up by its name and parses its value each time one is set.
  // The values are literals, which outlive the engine.
  void set_variable(const char* name, const char* value, std::string_view& current) {
    if (current == value) return;
    ocr().TessBaseAPISetVariable(api_, name, value);
    current = value;
  }

  TessBaseAPI* api_;
  bool tuned_;
  std::string_view thresholding_method_, do_invert_;
  std::vector<u8> inverted_;
  std::vector<u8> enlarged_;
};

class TesseractBackend final : public OcrBackend {
 public:
  explicit TesseractBackend(TesseractOptions options) : options_(std::move(options)) {}

  std::expected<std::unique_ptr<OcrEngine>, std::string> create_engine() override {
    const auto dir = tesseract_model_dir(options_);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(dir / (std::string(language) + ".traineddata"), ec))
      return std::unexpected(TesseractEngine::model_error(dir));
    if (auto library = ocr_library(); !library) return std::unexpected(library.error());
    auto engine = std::make_unique<TesseractEngine>(options_.tuned);
    if (auto ok = engine->init(dir); !ok) return std::unexpected(ok.error());
    return engine;
  }

 private:
  TesseractOptions options_;
};

}  // namespace

std::filesystem::path tesseract_model_dir(const TesseractOptions& options) {
  if (!options.model_dir.empty()) return options.model_dir;
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && prefix[0] != '\0') return prefix;
  return debian_model_dir;
}

std::shared_ptr<OcrBackend> make_tesseract_backend(TesseractOptions options) {
  return std::make_shared<TesseractBackend>(std::move(options));
}

void ensure_openmp_single_thread() { override_environment("OMP_THREAD_LIMIT", "1"); }

}  // namespace kv::platform

// Tesseract's networks run each time step's gates as an OpenMP "parallel sections" region: about
// 450 regions for one small region read, 20,000 for a frame. Engines are one per thread and
// OpenMP is held to one thread, yet libgomp still sets up a team of one for every region and
// ends it with a futex wake: a fifth of a region read. The program defines the entry points the
// library calls, which the dynamic linker binds before libgomp's; while a tuned engine
// recognizes, each region runs on the calling thread, its sections in order. Everything else
// (an untuned engine, the library as it comes) goes on to libgomp. leptonica's pixWriteMem is
// taken over the same way, at the end.
namespace {

// The definition the program's stands before: libgomp's, leptonica's, which the OCR library
// loaded (the program's own are not in its scope). Called only from the library's code.
template <typename F>
F library_definition(const char* name) {
  void* library = kv::platform::ocr_library_handle.load(std::memory_order_acquire);
  return library ? reinterpret_cast<F>(::dlsym(library, name)) : nullptr;
}

}  // namespace

extern "C" {

[[gnu::visibility("default")]] void GOMP_parallel(void (*fn)(void*), void* data, unsigned threads, unsigned flags) {
  using kv::platform::tuned_recognition;
  if (!tuned_recognition.on) {
    static const auto parallel =
        library_definition<void (*)(void (*)(void*), void*, unsigned, unsigned)>("GOMP_parallel");
    if (parallel) return parallel(fn, data, threads, flags);
  }
  kv::platform::InlineSections* outer = std::exchange(tuned_recognition.sections, nullptr);
  fn(data);
  tuned_recognition.sections = outer;
}

[[gnu::visibility("default")]] void GOMP_parallel_sections(void (*fn)(void*), void* data, unsigned threads,
                                                           unsigned count, unsigned flags) {
  using kv::platform::tuned_recognition;
  if (!tuned_recognition.on) {
    static const auto parallel = library_definition<void (*)(void (*)(void*), void*, unsigned, unsigned, unsigned)>(
        "GOMP_parallel_sections");
    if (parallel) return parallel(fn, data, threads, count, flags);
  }
  kv::platform::InlineSections sections{1, count};
  kv::platform::InlineSections* outer = std::exchange(tuned_recognition.sections, &sections);
  fn(data);
  tuned_recognition.sections = outer;
}

[[gnu::visibility("default")]] unsigned GOMP_sections_next() {
  if (kv::platform::InlineSections* s = kv::platform::tuned_recognition.sections)
    return s->next <= s->count ? s->next++ : 0;
  static const auto next = library_definition<unsigned (*)()>("GOMP_sections_next");
  return next ? next() : 0;
}

[[gnu::visibility("default")]] void GOMP_sections_end_nowait() {
  if (kv::platform::tuned_recognition.sections) return;
  static const auto end = library_definition<void (*)()>("GOMP_sections_end_nowait");
  if (end) end();
}

// Tesseract hands each line to its recogniser as a picture it writes to memory as PNG and reads
// back at once: deflating it is a twentieth of a small region read. While a tuned engine
// recognizes, the picture is written as leptonica's own uncompressed form (SPIX), which the
// library reads back to the same pixels; any other writing goes on to leptonica.
[[gnu::visibility("default")]] l_ok pixWriteMem(l_uint8** data, size_t* size, PIX* pix, l_int32 format) {
  if (format == IFF_PNG && kv::platform::tuned_recognition.on) return kv::platform::ocr().pixWriteMemSpix(data, size, pix);
  static const auto write = library_definition<l_ok (*)(l_uint8**, size_t*, PIX*, l_int32)>("pixWriteMem");
  return write ? write(data, size, pix, format) : 1;
}

}  // extern "C"
