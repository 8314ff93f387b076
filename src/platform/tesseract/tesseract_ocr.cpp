#include "platform/tesseract/tesseract_ocr.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/clock.hpp"

namespace kv::platform {

namespace {

constexpr const char* debian_model_dir = "/usr/share/tesseract-ocr/5/tessdata";
constexpr const char* language = "eng";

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

// Tesseract reads dark text on a light ground. The game writes light text on dark panels and
// cards, and dark text on light buttons and cards: every pixel whose neighbourhood is dark on
// the whole is inverted, so all text comes out dark on light. The neighbourhood (about 20
// reference units each way) is wide enough that no glyph of the game's text flips itself, and
// narrow enough to fit inside the padding of buttons.
void dark_on_light(std::span<const u8> grey, u32 w, u32 h, std::vector<u8>& out) {
  const u32 radius = std::max<u32>(4, w / 96);
  std::vector<u32> column(w, 0);  // sums over the rows of the window, per column
  out.resize(grey.size());
  const auto add_row = [&](u32 y, int sign) {
    const u8* row = grey.data() + u64{y} * w;
    for (u32 x = 0; x < w; ++x) column[x] = static_cast<u32>(static_cast<int>(column[x]) + sign * row[x]);
  };
  for (u32 y = 0; y < std::min(h, radius + 1); ++y) add_row(y, 1);
  for (u32 y = 0; y < h; ++y) {
    if (y > 0 && y + radius < h) add_row(y + radius, 1);
    if (y > radius) add_row(y - radius - 1, -1);
    const u32 rows = std::min(h, y + radius + 1) - (y > radius ? y - radius : 0);
    u64 window = 0;
    for (u32 x = 0; x < std::min(w, radius + 1); ++x) window += column[x];
    const u8* in = grey.data() + u64{y} * w;
    u8* o = out.data() + u64{y} * w;
    for (u32 x = 0; x < w; ++x) {
      if (x > 0) {
        if (x + radius < w) window += column[x + radius];
        if (x > radius) window -= column[x - radius - 1];
      }
      const u32 cols = std::min(w, x + radius + 1) - (x > radius ? x - radius : 0);
      const bool dark = window < u64{128} * rows * cols;
      o[x] = dark ? static_cast<u8>(255 - in[x]) : in[x];
    }
  }
}

class TesseractEngine final : public OcrEngine {
 public:
  explicit TesseractEngine(bool tuned) : tuned_(tuned) {}
  ~TesseractEngine() override { api_.End(); }

  std::expected<void, std::string> init(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::vector<std::string> values;
    // Messages such as "Estimating resolution" would otherwise go to the standard error stream.
    names.emplace_back("debug_file");
    values.emplace_back("/dev/null");
    if (api_.Init(dir.c_str(), language, tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
      return std::unexpected(model_error(dir));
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
    api_.SetPageSegMode(frame ? tesseract::PSM_SPARSE_TEXT : tesseract::PSM_SINGLE_BLOCK);
    std::span<const u8> grey = request.grey;
    // Regions come enlarged and often thresholded already: Tesseract's global threshold suits them.
    const bool invert = tuned_ && frame;
    api_.SetVariable("thresholding_method", invert ? "2" : "0");
    if (invert) {
      dark_on_light(grey, request.width, request.height, inverted_);
      grey = inverted_;
    }
    api_.SetImage(grey.data(), static_cast<int>(request.width), static_cast<int>(request.height), 1,
                  static_cast<int>(request.width));
    api_.SetSourceResolution(70);
    Deadline deadline{mono_now() + request.time_limit};
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = past_deadline;
    monitor.cancel_this = &deadline;
    const int rc = api_.Recognize(&monitor);
    if (deadline.passed || past_deadline(&deadline, 0)) {
      api_.Clear();
      return std::unexpected("recognition timed out after " + std::to_string(request.time_limit.count()) + " ms");
    }
    if (rc != 0) {
      api_.Clear();
      return std::unexpected(std::string("recognition failed"));
    }
    collect(words);
    api_.Clear();
    return words;
  }

 private:
  // Words with their ink's x and width and their line's top and height: from the line's highest
  // ink down to its lowest, or to 0.3 of its height above the baseline below it when nothing
  // reaches deeper (a line without descenders gets the depth it would have with them).
  void collect(std::vector<OcrWord>& words) {
    std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
    if (!it) return;
    std::size_t line_start = 0;
    f32 line_top = 0;
    f32 line_bottom = 0;
    const auto close_line = [&] {
      for (std::size_t i = line_start; i < words.size(); ++i) {
        words[i].y = line_top;
        words[i].height = line_bottom - line_top;
      }
      line_start = words.size();
    };
    do {
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
        close_line();
        line_bounds(*it, line_top, line_bottom);
      }
      if (it->Empty(tesseract::RIL_WORD)) continue;
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
      int left = 0, top = 0, right = 0, bottom = 0;
      if (!text || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
      line_top = std::min(line_top, static_cast<f32>(top));
      line_bottom = std::max(line_bottom, static_cast<f32>(bottom));
      words.push_back(OcrWord{text.get(), static_cast<f32>(left), 0, static_cast<f32>(right - left), 0});
    } while (it->Next(tesseract::RIL_WORD));
    close_line();
  }

  static void line_bounds(const tesseract::ResultIterator& it, f32& top, f32& bottom) {
    int left = 0, line_top = 0, right = 0, line_bottom = 0;
    it.BoundingBox(tesseract::RIL_TEXTLINE, &left, &line_top, &right, &line_bottom);
    top = static_cast<f32>(line_top);
    bottom = static_cast<f32>(line_bottom);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!it.Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2)) return;
    const f32 baseline = static_cast<f32>(y1 + y2) / 2;
    if (baseline > top) bottom = std::max(bottom, std::round(baseline + 0.3f * (baseline - top)));
  }

  tesseract::TessBaseAPI api_;
  bool tuned_;
  std::vector<u8> inverted_;
};

class TesseractBackend final : public OcrBackend {
 public:
  explicit TesseractBackend(TesseractOptions options) : options_(std::move(options)) {}

  std::expected<std::unique_ptr<OcrEngine>, std::string> create_engine() override {
    const auto dir = tesseract_model_dir(options_);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(dir / (std::string(language) + ".traineddata"), ec))
      return std::unexpected(TesseractEngine::model_error(dir));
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

void ensure_openmp_single_thread(char** argv) {
  static constexpr const char* limit = "OMP_THREAD_LIMIT";
  // Set by the first start: what OMP_THREAD_LIMIT held before ("=" and the value), or "-".
  static constexpr const char* saved = "KVX_OMP_THREAD_LIMIT_BEFORE";
  if (const char* before = std::getenv(saved)) {
    if (before[0] == '=') ::setenv(limit, before + 1, 1);
    else ::unsetenv(limit);
    ::unsetenv(saved);
    return;
  }
  const char* current = std::getenv(limit);
  if (current && std::strcmp(current, "1") == 0) return;
  ::setenv(saved, current ? (std::string("=") + current).c_str() : "-", 1);
  ::setenv(limit, "1", 1);
  ::execv("/proc/self/exe", argv);
  ::unsetenv(saved);
  if (current) ::setenv(limit, current, 1);
  else ::unsetenv(limit);
}

}  // namespace kv::platform
