/*
 * Keeps OCR engines in a pool and reads frames and enlarged regions with them. An EngineLease owns
 * one engine plus a shared pointer to its OcrEngines and hands the engine back when destroyed or
 * move-assigned; the pool keeps a bounded stack of idle engines. One pool is installed
 * process-wide under a mutex, and each thread can hold a thread_local lease from it. Region reads
 * go through region_geometry, region_picture and a mapping back to page pixels, and every engine's
 * words pass through normalized_words.
 */
#include "scan/ocr.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/text.hpp"
#include "base/unicode.hpp"

namespace kv::scan {

namespace {

// Prefixes every failure text with "scan_failed:".
std::string scan_failed(std::string_view detail) { return "scan_failed:" + std::string(detail); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Engines

EngineLease::EngineLease(std::shared_ptr<OcrEngines> pool, std::unique_ptr<platform::OcrEngine> engine)
    : pool_(std::move(pool)), engine_(std::move(engine)) {}

// Moving leaves the source's pointers empty, so its destructor hands nothing back.
EngineLease::EngineLease(EngineLease&& other) noexcept = default;

// The engine held so far goes back before the other's is taken; the self test keeps a lease from
// returning the engine it is about to keep.
EngineLease& EngineLease::operator=(EngineLease&& other) noexcept {
  if (this != &other) {
    give_back();
    pool_ = std::move(other.pool_);
    engine_ = std::move(other.engine_);
  }
  return *this;
}

EngineLease::~EngineLease() { give_back(); }

void EngineLease::give_back() {
  // A moved-from lease has neither pointer and does nothing; the pool reference is dropped either
  // way.
  if (pool_ && engine_) pool_->give_back(std::move(engine_));
  pool_.reset();
}

std::shared_ptr<OcrEngines> OcrEngines::make(std::shared_ptr<platform::OcrBackend> backend, std::size_t keep_idle) {
  // The constructor is private, so the instance is made with new and owned by a shared_ptr from
  // the start, which the shared_from_this calls in borrow need.
  return std::shared_ptr<OcrEngines>(new OcrEngines(std::move(backend), keep_idle));
}

OcrEngines::OcrEngines(std::shared_ptr<platform::OcrBackend> backend, std::size_t keep_idle)
    : backend_(std::move(backend)), keep_idle_(keep_idle) {}

std::expected<EngineLease, std::string> OcrEngines::borrow() {
  {
    std::lock_guard lock(mutex_);
    // Idle engines are taken from the back, so the one returned last is lent first.
    if (!idle_.empty()) {
      auto engine = std::move(idle_.back());
      idle_.pop_back();
      return EngineLease(shared_from_this(), std::move(engine));
    }
  }
  // Started outside the lock: a start takes a fifth of a second and others may be lending.
  auto engine = backend_ ? backend_->create_engine()
                         : std::expected<std::unique_ptr<platform::OcrEngine>, std::string>(
                               std::unexpected("no OCR backend"));
  // A null backend or a failed start becomes a scan_failed error and leaves started_ unchanged.
  if (!engine) return std::unexpected(scan_failed(engine.error()));
  {
    std::lock_guard lock(mutex_);
    // Counts successful starts only; it is never lowered when engines end.
    ++started_;
  }
  return EngineLease(shared_from_this(), std::move(*engine));
}

void OcrEngines::give_back(std::unique_ptr<platform::OcrEngine> engine) {
  std::unique_lock lock(mutex_);
  // With keep_idle 0, every returned engine is ended.
  if (idle_.size() < keep_idle_) {
    idle_.push_back(std::move(engine));
    return;
  }
  // The engine is destroyed after the lock is released, so its teardown does not hold up other
  // borrowers.
  lock.unlock();
  engine.reset();
}

std::size_t OcrEngines::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::size_t OcrEngines::idle() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

namespace {

std::mutex installed_mutex;
// Replaced whole by install_ocr_engines; readers take a copy of the shared pointer under
// installed_mutex.
std::shared_ptr<OcrEngines> installed;

// The engine a thread keeps, and the pool it came from.
struct ThreadEngine {
  std::shared_ptr<OcrEngines> pool;
  std::optional<EngineLease> lease;
};
// Destroyed when its thread ends, which ends the lease and hands the engine back to the pool the
// lease keeps alive.
thread_local ThreadEngine thread_engine;

}  // namespace

void install_ocr_engines(std::shared_ptr<OcrEngines> engines) {
  std::lock_guard lock(installed_mutex);
  installed = std::move(engines);
}

std::shared_ptr<OcrEngines> installed_ocr_engines() {
  std::lock_guard lock(installed_mutex);
  return installed;
}

std::expected<EngineLease, std::string> borrow_ocr_engine() {
  auto pool = installed_ocr_engines();
  if (!pool) return std::unexpected(scan_failed("no OCR engine installed"));
  return pool->borrow();
}

platform::OcrEngine* EngineOnFirstUse::get() {
  if (!lease_) lease_ = borrow_ocr_engine();
  // The first call borrows once and stores the outcome, failure included, so later calls return
  // the same engine or nullptr without borrowing again; &*** steps through optional, expected and
  // lease to the engine.
  return lease_->has_value() ? &***lease_ : nullptr;
}

std::expected<platform::OcrEngine*, std::string> thread_ocr_engine() {
  auto pool = installed_ocr_engines();
  if (!pool) return std::unexpected(scan_failed("no OCR engine installed"));
  // A newly installed pool or a missing lease means a fresh borrow, and the old lease ends first,
  // returning its engine to the old pool; after a failed borrow no lease is kept, so the next call
  // tries again.
  if (thread_engine.pool != pool || !thread_engine.lease) {
    thread_engine.lease.reset();
    auto lease = pool->borrow();
    if (!lease) return std::unexpected(lease.error());
    thread_engine.lease.emplace(std::move(*lease));
    thread_engine.pool = std::move(pool);
  }
  return &thread_engine.lease->engine();
}

// ---------------------------------------------------------------------------------------------
// Reading

std::expected<OcrPage, std::string> ocr_frame(CapturedFrame frame) {
  auto engine = thread_ocr_engine();
  if (!engine) return std::unexpected(engine.error());
  return ocr_frame(std::move(frame), **engine);
}

std::expected<OcrPage, std::string> ocr_frame(CapturedFrame frame, platform::OcrEngine& engine) {
  const u64 count = u64{frame.width} * frame.height;
  std::vector<u8> grey(count, 0);
  // Only whole pixels present in the list are converted; grey for missing pixels stays 0 and extra
  // bytes are ignored.
  const u64 present = std::min<u64>(count, frame.pixels.size() / 4);
  const u8* p = frame.pixels.data();
  for (u64 i = 0; i < present; ++i, p += 4) grey[i] = grey_value(p[0], p[1], p[2]);
  platform::OcrRequest request;
  request.grey = grey;
  request.width = frame.width;
  request.height = frame.height;
  request.layout = platform::OcrLayout::sparse_text;
  request.time_limit = frame_time_limit;
  auto words = engine.recognize(request);
  if (!words) return std::unexpected(scan_failed(words.error()));
  OcrPage page;
  // width and height are plain copies, so they are still readable after the pixels move out.
  page.pixels = std::move(frame.pixels);
  page.words = normalized_words(std::move(*words));
  page.width = frame.width;
  page.height = frame.height;
  return page;
}

namespace {

// Negative values and NaN become 0, fractions are cut off, values beyond the range saturate.
u32 to_pixel(f32 v) {
  // The negated comparison is what sends NaN to 0, since every comparison with NaN is false.
  if (!(v > 0)) return 0;
  // 2^32 as a float: anything at or above it saturates to the largest u32.
  if (v >= 4294967296.0f) return 0xFFFF'FFFFU;
  return static_cast<u32>(v);
}

constexpr u32 margin = 16;
// Pictures beyond this (a whole large frame enlarged five times) are refused, not allocated.
constexpr u64 max_region_pixels = u64{1} << 26;

struct RegionGeometry {
  platform::OcrRegionOrigin origin;
  u64 out_width = 0;
  u64 out_height = 0;
};

std::optional<RegionGeometry> region_geometry(const OcrPage& page, const RegionRead& region) {
  RegionGeometry g;
  g.origin.x = to_pixel(region.x);
  g.origin.y = to_pixel(region.y);
  // The origin is truncated and the size clipped to the page: on a page 1920 wide, x 1900.7 with
  // width 50 gives x 1900 and width 20, and at scale 3 the output is 3 x 20 + 32 = 92 wide.
  g.origin.width = g.origin.x < page.width ? std::min(page.width - g.origin.x, to_pixel(region.width)) : 0;
  g.origin.height = g.origin.y < page.height ? std::min(page.height - g.origin.y, to_pixel(region.height)) : 0;
  g.origin.scale = region.scale;
  g.origin.threshold = region.threshold;
  g.origin.invert = region.invert;
  if (g.origin.width == 0 || g.origin.height == 0 || region.scale == 0) return std::nullopt;
  g.out_width = u64{region.scale} * g.origin.width + 2 * margin;
  g.out_height = u64{region.scale} * g.origin.height + 2 * margin;
  return g;
}

}  // namespace

std::optional<GreyPicture> region_picture(const OcrPage& page, const RegionRead& region,
                                          platform::OcrRegionOrigin* origin) {
  const auto g = region_geometry(page, region);
  // The size is checked before any allocation.
  if (!g || g->out_width * g->out_height > max_region_pixels) return std::nullopt;
  if (origin) *origin = g->origin;
  const u32 ow = static_cast<u32>(g->out_width);
  const u32 oh = static_cast<u32>(g->out_height);
  const u32 d = region.scale;
  const auto source = [&](u32 i, u32 start, u32 count) {
    // Maps an output index to a source pixel: the left margin reads the first pixel, each source
    // pixel then repeats d times, and the clamp repeats the last one across the right margin; with
    // d = 3, outputs 0 to 18 read source 0 and output 19 reads source 1.
    return start + std::min(count - 1, (i > margin ? i - margin : 0) / d);
  };
  // Each output pixel's grey, before any threshold.
  u8 level_of[256];
  // One table of 256 levels, so the threshold is decided once per level: threshold 128 without
  // invert maps 200 to 0 and 100 to 255.
  for (unsigned v = 0; v < 256; ++v) {
    u8 out = static_cast<u8>(v);
    if (region.threshold) {
      const bool black = region.invert ? v < *region.threshold : v > *region.threshold;
      out = black ? 0 : 255;
    }
    level_of[v] = out;
  }
  std::vector<u32> columns(ow);
  for (u32 i = 0; i < ow; ++i) columns[i] = source(i, g->origin.x, g->origin.width);
  GreyPicture pic{ow, oh, std::vector<u8>(u64{ow} * oh)};
  u32 previous_row = 0;
  for (u32 j = 0; j < oh; ++j) {
    u8* row = pic.pixels.data() + u64{j} * ow;
    const u32 sy = source(j, g->origin.y, g->origin.height);
    // An output row that reads the same source row as the row above copies that row instead of
    // sampling again.
    if (j > 0 && sy == previous_row) {
      std::memcpy(row, row - ow, ow);
      continue;
    }
    previous_row = sy;
    // luma clamps coordinates and returns 0 past the end of the list, so pages with short pixel
    // lists read as 0 there.
    for (u32 i = 0; i < ow; ++i) row[i] = level_of[luma(page.width, page.height, page.pixels, columns[i], sy)];
  }
  return pic;
}

std::expected<std::vector<OcrWord>, std::string> ocr_region_words(const OcrPage& page, platform::OcrEngine& engine,
                                                                   const RegionRead& region) {
  const auto g = region_geometry(page, region);
  // An empty region is no error, only no words; the size test repeats region_picture's so that an
  // over-large region gets a message with its dimensions.
  if (!g) return std::vector<OcrWord>{};
  if (g->out_width * g->out_height > max_region_pixels)
    return std::unexpected(scan_failed("region picture too large (" + std::to_string(g->out_width) + "x" +
                                       std::to_string(g->out_height) + ")"));
  platform::OcrRegionOrigin origin;
  // Both of region_picture's refusals were ruled out above, so it returns a picture here.
  const auto picture = region_picture(page, region, &origin);
  platform::OcrRequest request;
  request.grey = picture->pixels;
  request.width = picture->width;
  request.height = picture->height;
  request.layout = platform::OcrLayout::single_block;
  request.region = origin;
  request.time_limit = region_time_limit;
  auto words = engine.recognize(request);
  if (!words) return std::unexpected(scan_failed(words.error()));
  auto out = normalized_words(std::move(*words));
  const f32 scale = static_cast<f32>(region.scale);
  for (auto& w : out) {
    // Boxes go back to page pixels by subtracting the margin, dividing by the scale and adding the
    // origin; origin x 1900, scale 3 and a word at 46 give 1910.
    w.x = static_cast<f32>(origin.x) + (w.x - static_cast<f32>(margin)) / scale;
    w.y = static_cast<f32>(origin.y) + (w.y - static_cast<f32>(margin)) / scale;
    w.width /= scale;
    w.height /= scale;
  }
  return out;
}

std::expected<std::string, std::string> ocr_region(const OcrPage& page, platform::OcrEngine& engine,
                                                   const RegionRead& region) {
  auto words = ocr_region_words(page, engine, region);
  if (!words) return std::unexpected(std::move(words.error()));
  std::string text;
  for (const auto& word : *words) {
    // Words are joined by one blank, with none before the first.
    if (!text.empty()) text += ' ';
    text += word.text;
  }
  return text;
}

namespace {

// What a code point of an engine's word becomes: nothing, a word break, or some text.
enum class Piece { drop, split, text };

Piece normalize_code_point(char32_t c, std::string& out) {
  // White space is tested before control, so a code point that is both splits the word instead of
  // vanishing.
  if (is_white_space(c)) return Piece::split;
  if (is_control(c)) return Piece::drop;
  if (c >= 0x2010 && c <= 0x2015) {
    out += '-';
    return Piece::text;
  }
  static constexpr const char* ligatures[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
  if (c >= 0xFB00 && c <= 0xFB06) {
    // The table is indexed by the offset from U+FB00; U+FB05 and U+FB06 both give "st".
    out += ligatures[c - 0xFB00];
    return Piece::text;
  }
  append_utf8(out, c);
  return Piece::text;
}

}  // namespace

std::vector<OcrWord> normalized_words(std::vector<OcrWord> words) {
  std::vector<OcrWord> out;
  out.reserve(words.size());
  for (auto& word : words) {
    // The pieces of the word with the code-point span each covers, to share the box out.
    struct Span {
      std::string text;
      std::size_t first = 0;
      std::size_t last = 0;
    };
    // Starts with one empty piece; more are opened only at breaks that follow text.
    std::vector<Span> pieces(1);
    std::size_t units = 0;
    // units counts every code point, dropped and splitting ones included, so each piece keeps its
    // position within the box.
    for (std::size_t pos = 0; pos < word.text.size(); ++units) {
      const char32_t c = next_code_point(word.text, pos);
      std::string text;
      switch (normalize_code_point(c, text)) {
        case Piece::split:
          // A break after an empty piece opens nothing, so runs of white space and leading white
          // space add no empty pieces.
          if (!pieces.back().text.empty()) pieces.emplace_back();
          break;
        case Piece::drop:
          break;
        case Piece::text:
          if (pieces.back().text.empty()) pieces.back().first = units;
          pieces.back().text += text;
          pieces.back().last = units + 1;
          break;
      }
    }
    // With no break after text, the word keeps its box unchanged, or is dropped when nothing is
    // left.
    if (pieces.size() == 1) {
      if (pieces[0].text.empty()) continue;
      word.text = std::move(pieces[0].text);
      out.push_back(std::move(word));
      continue;
    }
    // Each code point gets an equal share of the width: "ab cd" 50 wide gives 10 per unit, so "ab"
    // sits at x with width 20 and "cd" at x + 30 with width 20.
    const f32 per_unit = units == 0 ? 0 : word.width / static_cast<f32>(units);
    for (auto& piece : pieces) {
      // A trailing break leaves an empty last piece, which is skipped here.
      if (piece.text.empty()) continue;
      out.push_back(OcrWord{std::move(piece.text), word.x + per_unit * static_cast<f32>(piece.first), word.y,
                            per_unit * static_cast<f32>(piece.last - piece.first), word.height});
    }
  }
  return out;
}

}  // namespace kv::scan
