// OCR of frames and of small regions of them.
//
// A frame is read whole in sparse-text layout; a region is cut out, enlarged by repeating pixels
// inside a 16-pixel margin, optionally turned into black on white, and read as one block.
// Engines are slow to start, so they are kept: a long-lived thread keeps its own for its whole
// life (`ocr_frame`, `thread_ocr_engine`), short-lived work borrows one from the process's pool
// and gives it back (`borrow_ocr_engine`). Every recognition has a deadline, 10 s for a frame and
// 2 s for a region. Every failure is "scan_failed:" and the engine's text.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ocr_engine.hpp"
#include "scan/frame.hpp"

namespace kv::scan {

using platform::OcrWord;

// A frame's pixels, taken over unchanged, with the words read in it.
struct OcrPage {
  std::vector<u8> pixels;
  std::vector<OcrWord> words;
  u32 width = 0;
  u32 height = 0;
};

inline constexpr std::chrono::milliseconds frame_time_limit{10'000};
inline constexpr std::chrono::milliseconds region_time_limit{2'000};

// ---------------------------------------------------------------------------------------------
// Engines

class OcrEngines;

// A borrowed engine; goes back to its pool when the lease ends.
class EngineLease {
 public:
  EngineLease(EngineLease&& other) noexcept;
  EngineLease& operator=(EngineLease&& other) noexcept;
  ~EngineLease();

  platform::OcrEngine& operator*() const { return *engine_; }
  platform::OcrEngine* operator->() const { return engine_.get(); }
  platform::OcrEngine& engine() const { return *engine_; }

 private:
  friend class OcrEngines;
  EngineLease(std::shared_ptr<OcrEngines> pool, std::unique_ptr<platform::OcrEngine> engine);
  void give_back();
  std::shared_ptr<OcrEngines> pool_;
  std::unique_ptr<platform::OcrEngine> engine_;
};

// A pool of engines of one backend: an idle one is lent out, else a new one is started. At most
// `keep_idle` idle engines are kept; more are ended as they come back.
class OcrEngines : public std::enable_shared_from_this<OcrEngines> {
 public:
  static std::shared_ptr<OcrEngines> make(std::shared_ptr<platform::OcrBackend> backend, std::size_t keep_idle = 8);

  std::expected<EngineLease, std::string> borrow();
  // Engines started so far and engines idle now.
  std::size_t started() const;
  std::size_t idle() const;

 private:
  friend class EngineLease;
  OcrEngines(std::shared_ptr<platform::OcrBackend> backend, std::size_t keep_idle);
  void give_back(std::unique_ptr<platform::OcrEngine> engine);

  std::shared_ptr<platform::OcrBackend> backend_;
  std::size_t keep_idle_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<platform::OcrEngine>> idle_;
  std::size_t started_ = 0;
};

// The process's pool, installed at start-up (and by tests); none until then.
void install_ocr_engines(std::shared_ptr<OcrEngines> engines);
std::shared_ptr<OcrEngines> installed_ocr_engines();

// A lease from the installed pool; "scan_failed:no OCR engine installed" without one.
std::expected<EngineLease, std::string> borrow_ocr_engine();
// An engine from the installed pool, borrowed when a read first needs one and kept for the rest
// of it; none when the pool cannot lend one, and the reads that wanted it are left out.
class EngineOnFirstUse {
 public:
  platform::OcrEngine* get();

 private:
  std::optional<std::expected<EngineLease, std::string>> lease_;
};
// The calling thread's own engine, borrowed from the installed pool on first use and kept until
// the thread ends (or another pool is installed).
std::expected<platform::OcrEngine*, std::string> thread_ocr_engine();

// ---------------------------------------------------------------------------------------------
// Reading

// Reads a whole frame with the calling thread's engine, or with the one given. The page takes
// the frame's pixels over; on failure they are dropped.
std::expected<OcrPage, std::string> ocr_frame(CapturedFrame frame);
std::expected<OcrPage, std::string> ocr_frame(CapturedFrame frame, platform::OcrEngine& engine);

// One rectangle of a page to read again, in frame pixels.
struct RegionRead {
  f32 x = 0;
  f32 y = 0;
  f32 width = 0;
  f32 height = 0;
  u32 scale = 1;  // enlargement, by repeating pixels
  // With a level L: without invert, grey above L becomes black and the rest white (light text
  // on dark turns black on white); with invert, grey below L becomes black.
  std::optional<u8> threshold;
  bool invert = false;
};

// The 8-bit grey picture handed to the engine for a region read.
struct GreyPicture {
  u32 width = 0;
  u32 height = 0;
  std::vector<u8> pixels;
};

// The region's picture: (scale x columns + 32) by (scale x rows + 32) pixels, the region
// enlarged inside a 16-pixel margin that repeats its edge pixels. None when the rectangle
// truncates to no column or row inside the page, or the scale is 0: there is nothing to read.
std::optional<GreyPicture> region_picture(const OcrPage& page, const RegionRead& region,
                                          platform::OcrRegionOrigin* origin = nullptr);

// The words found in the region, normalized, their boxes in page pixels; none when the region
// is empty.
std::expected<std::vector<OcrWord>, std::string> ocr_region_words(const OcrPage& page, platform::OcrEngine& engine,
                                                                   const RegionRead& region);

// The texts of the words found in the region, joined by single blanks; the empty text when
// there are none or the region is empty.
std::expected<std::string, std::string> ocr_region(const OcrPage& page, platform::OcrEngine& engine,
                                                   const RegionRead& region);

// The rules every engine's words follow: the dashes U+2010 to U+2015 become "-", the ligatures
// U+FB00 to U+FB06 their letters, control characters go, white space splits a word (its box is
// shared out by characters) and empty words are dropped; invalid UTF-8 becomes U+FFFD.
std::vector<OcrWord> normalized_words(std::vector<OcrWord> words);

}  // namespace kv::scan
