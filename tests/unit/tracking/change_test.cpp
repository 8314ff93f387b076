#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "base/clock.hpp"
#include "support/temp_dir.hpp"
#include "tracking/change.hpp"

namespace {

using namespace kv;
using namespace kv::tracking;
using namespace std::chrono_literals;

Thumbnail thumb(u8 fill = 0) { return Thumbnail(thumb_size, fill); }

// The first n cells painted with a grey.
Thumbnail painted(std::size_t n, u8 grey = 200, u8 fill = 0) {
  Thumbnail t = thumb(fill);
  std::fill_n(t.begin(), std::min(n, t.size()), grey);
  return t;
}

// Passes of the detector, 150 ms apart unless said otherwise (so each pass's motion reference
// is the pass before).
struct Trace {
  TestClock clock;
  ChangeState state{mono_now()};
  PassSpeed speed{100, 2, 10, 5};
  Measure last;

  ReadDecision pass(Thumbnail t, std::chrono::milliseconds after = 150ms) {
    clock.advance(after);
    last = state.measure_change(std::move(t), mono_now());
    return state.decide_read(last, speed);
  }
  void finish(ReadOutcome outcome = {.ocr = true}) { state.finish_read(outcome, speed.interval_ms); }
  // Passes until one reads; the number of passes it took, 0 when none did within the limit.
  int until_read(const std::function<Thumbnail(int)>& make, int limit, ReadDecision* kind = nullptr) {
    for (int i = 1; i <= limit; ++i) {
      const auto d = pass(make(i));
      if (d != ReadDecision::none) {
        if (kind) *kind = d;
        return i;
      }
    }
    return 0;
  }
};

TEST(ThumbnailDifference, GreyStepsAndLengths) {
  EXPECT_EQ(thumbnail_difference(thumb(100), thumb(125)), 0u);
  EXPECT_EQ(thumbnail_difference(thumb(100), thumb(126)), 100u);
  EXPECT_EQ(thumbnail_difference(thumb(126), thumb(100)), 100u);
  EXPECT_EQ(thumbnail_difference(painted(1152), thumb()), 50u);
  EXPECT_EQ(thumbnail_difference(painted(23), thumb()), 0u);  // 0.99 % rounds down
  EXPECT_EQ(thumbnail_difference(thumb(), Thumbnail(100, 0)), 100u);
  EXPECT_EQ(thumbnail_difference({}, {}), 100u);
}

TEST(ChangeDetection, MotionIsMeasuredAgainstThePictureOf120MsAgo) {
  Trace t;
  t.pass(thumb(0), 0ms);
  EXPECT_EQ(t.last.motion, 100u);  // the first pass
  t.pass(thumb(200), 60ms);
  EXPECT_EQ(t.last.motion, 100u);
  t.pass(thumb(200), 70ms);  // the pass of 60 ms ago is not yet old enough: still against the first
  EXPECT_EQ(t.last.motion, 100u);
  t.pass(thumb(200), 50ms);  // now it is 120 ms old
  EXPECT_EQ(t.last.motion, 0u);
  t.state.forget_previous();
  t.pass(thumb(200));
  EXPECT_EQ(t.last.motion, 100u);
}

// A calm picture (motion 4 to 12) is read once it was calm for max(S, 2) passes.
TEST(ChangeDetection, CalmRunNeedsAtLeastTwoPasses) {
  // Each picture moves a block of 116 cells (5 %) on: 10 % against the one before.
  const auto drifting = [](int i) {
    Thumbnail t = thumb();
    std::fill_n(t.begin() + (i % 19) * 116, 116, u8{200});
    return t;
  };
  for (const auto& [still, passes] : {std::pair{1u, 2}, std::pair{2u, 2}, std::pair{5u, 5}}) {
    SCOPED_TRACE(still);
    Trace t;
    t.speed.still = still;
    t.pass(thumb());
    EXPECT_EQ(t.until_read(drifting, 20), passes);
  }
}

// A still picture that drifted 18 % away from the last read is read without any motion, once;
// the next read must come from another rule.
TEST(ChangeDetection, StillChangeReadsOnce) {
  Trace t;
  t.pass(thumb());
  const auto drift = [](int n) { return painted(static_cast<std::size_t>(n) * 47); };  // 2 % a pass
  EXPECT_EQ(t.until_read(drift, 3), 2);  // the start: full motion, then still for two passes
  t.finish();
  const int from = 2;
  EXPECT_EQ(t.until_read([&](int i) { return drift(from + i); }, 20), 9);  // 9 x 2.04 % = 18 %
  t.finish();
  EXPECT_EQ(t.until_read([&](int i) { return drift(from + 9 + i); }, 20), 0);
  // Motion makes the next read.
  t.pass(thumb(255));
  EXPECT_EQ(t.until_read([](int) { return thumb(255); }, 3), 2);
}

// A page that keeps animating (motion 13 to 34) is read after A passes (M after a market read)
// when it changed; one that moves by 35 % or more never is.
TEST(ChangeDetection, MovingReads) {
  const auto animating = [](std::size_t cells) {
    return [cells](int i) { return i % 2 ? painted(cells) : thumb(); };
  };
  struct Case {
    std::size_t cells;
    bool market;
    int passes;
  };
  for (const auto& c : {Case{700, false, 10}, Case{700, true, 5}, Case{783, false, 10}, Case{807, false, 0}}) {
    SCOPED_TRACE(c.cells);
    Trace t;
    if (c.market) {
      t.pass(thumb());
      t.pass(thumb());
      ASSERT_EQ(t.pass(thumb()), ReadDecision::first);
      t.finish({.ocr = true, .market = true});
    }
    ReadDecision kind = ReadDecision::none;
    EXPECT_EQ(t.until_read(animating(c.cells), 30, &kind), c.passes);
  }
}

TEST(ChangeDetection, VerifyReadAndItsDrops) {
  // A first set-page read, still picture: the verify read comes 2000 / 100 = 20 passes later.
  const auto after_set_read = [](Trace& t) {
    t.pass(thumb(90));
    t.pass(thumb(90));
    ASSERT_EQ(t.pass(thumb(90)), ReadDecision::first);
    t.finish({.ocr = true, .report_kind = "set", .verified = true});
  };
  {
    Trace t;
    after_set_read(t);
    ReadDecision kind = ReadDecision::none;
    EXPECT_EQ(t.until_read([](int) { return thumb(90); }, 30, &kind), 20);
    EXPECT_EQ(kind, ReadDecision::verify);
    EXPECT_FALSE(t.state.first_read());
  }
  {
    // Motion of 35 % while it is pending drops it.
    Trace t;
    after_set_read(t);
    t.pass(painted(807, 200, 90));
    EXPECT_EQ(t.until_read([](int) { return thumb(90); }, 30), 0);
  }
  {
    // Due, but the picture keeps moving by 13 % or more: 40 tries, then it is dropped.
    Trace t;
    after_set_read(t);
    t.speed.animated = 1000;  // no moving read meanwhile
    for (int i = 1; i <= 19; ++i) t.pass(thumb(90));
    const auto busy = [](int i) { return i % 2 ? painted(300, 200, 90) : thumb(90); };
    EXPECT_EQ(t.until_read(busy, 40), 0);
    EXPECT_EQ(t.until_read([](int) { return thumb(90); }, 5), 0);
  }
}

// An unverified set page is read again as soon as it settles, four times in a row at most.
TEST(ChangeDetection, UnverifiedSetPageIsReadAgainFourTimes) {
  Trace t;
  t.pass(thumb(10));
  ASSERT_NE(t.until_read([](int) { return thumb(10); }, 3), 0);
  t.finish();
  t.pass(thumb(200));
  int reads = 0;
  for (int i = 0; i < 8; ++i) {
    if (t.until_read([](int) { return thumb(200); }, 25) == 0) break;
    ++reads;
    t.finish({.ocr = true, .report_kind = "set", .verified = false});
  }
  EXPECT_EQ(reads, 1 + 4 + 1);  // the read, four re-reads, and the verify read of the first
}

// After a swap page whose details were read, 8 % of the card region changing makes a read.
TEST(ChangeDetection, SwapRegionOf32Cells) {
  const auto region = [](u32 cells) {
    Thumbnail t = thumb();
    u32 n = 0;
    for (u32 row = 9; row < 30 && n < cells; ++row)
      for (u32 col = 2; col < 21 && n < cells; ++col, ++n) t[row * 64 + col] = 200;
    return t;
  };
  for (const auto& [cells, swap] : {std::pair{31u, false}, std::pair{32u, true}}) {
    SCOPED_TRACE(cells);
    Trace t;
    t.pass(thumb());
    t.pass(thumb());
    ASSERT_EQ(t.pass(thumb()), ReadDecision::first);
    t.finish({.ocr = true, .swap_details = true, .report_kind = "swap"});
    t.pass(region(cells), 1000ms);  // too little motion and change for any other rule
    t.pass(region(cells));
    EXPECT_EQ(t.last.swap_region, swap);
    EXPECT_EQ(t.pass(region(cells)) == ReadDecision::first, swap);
  }
}

TEST(ScreenCopyCheck, UnusableWhen26PercentOfTheShownCellsDiffer) {
  kvtest::TempDir dir;
  TestClock clock;
  ChangeState state(mono_now());
  const Thumbnail window = thumb(100);
  int window_grabs = 0;
  const auto window_thumb = [&]() -> ThumbnailResult {
    ++window_grabs;
    return window;
  };
  // 576 of the 2,304 cells (25 %) darker by 41: usable; 600 (26 %): unusable.
  state.check_screen_copy(painted(576, 59, 100), window_thumb, mono_now(), dir.path());
  EXPECT_FALSE(state.screen_copy_unusable());
  clock.advance(1s);
  state.check_screen_copy(painted(600, 59, 100), window_thumb, mono_now(), dir.path());
  EXPECT_TRUE(state.screen_copy_unusable());
  // Within the second nothing is compared, unless the copy is black.
  clock.advance(500ms);
  state.check_screen_copy(thumb(100), window_thumb, mono_now(), dir.path());
  EXPECT_EQ(window_grabs, 2);
  state.check_screen_copy(painted(40, 100, 0), window_thumb, mono_now(), dir.path());  // 1.7 % bright
  EXPECT_EQ(window_grabs, 3);
  EXPECT_TRUE(state.screen_copy_unusable());
  clock.advance(1s);
  // Cells blanked for the program's own windows do not count.
  state.check_screen_copy(painted(1500, 0, 100), window_thumb, mono_now(), dir.path());
  EXPECT_FALSE(state.screen_copy_unusable());
  // A failed window capture leaves the state alone.
  clock.advance(1s);
  state.check_screen_copy(thumb(), [] { return ThumbnailResult(std::unexpected("wgc:no_frame")); }, mono_now(),
                          dir.path());
  EXPECT_FALSE(state.screen_copy_unusable());
  EXPECT_EQ(kvtest::slurp(dir / "tracking.log").find("capture: the screen copy doesn't show the game"),
            std::string::size_type{11});
  EXPECT_NE(kvtest::slurp(dir / "tracking.log").find("capture: the screen copy shows the game again"),
            std::string::npos);
}

TEST(PassThumbnail, Sources) {
  const auto window = [] { return ThumbnailResult(thumb(7)); };
  EXPECT_EQ(choose_pass_thumbnail(thumb(1), thumb(2), true, false, true, window).source, ThumbSource::watch);
  auto p = choose_pass_thumbnail({}, thumb(2), true, true, false, window);
  EXPECT_EQ(p.source, ThumbSource::game_window);
  EXPECT_EQ(*p.thumb, thumb(7));
  p = choose_pass_thumbnail({}, {}, false, false, true, window);
  EXPECT_EQ(p.thumb.error(), "recording_steady");
  p = choose_pass_thumbnail({}, ThumbnailResult(std::unexpected("scan_capture_failed")), false, true, true, window);
  EXPECT_EQ(p.thumb.error(), "scan_capture_failed");
  EXPECT_EQ(*choose_pass_thumbnail({}, thumb(2), false, true, false, window).thumb, thumb(2));

  TestClock clock;
  const MonoTime look = mono_now();
  EXPECT_TRUE(watch_look_usable(look, look + 900ms, 100));
  EXPECT_FALSE(watch_look_usable(look, look + 901ms, 100));
  EXPECT_EQ(pass_speed(100, 150, 1000, 500), (PassSpeed{100, 2, 10, 5}));
  EXPECT_EQ(pass_speed(0, 0, 1, 7), (PassSpeed{1, 1, 1, 7}));
}

// A screen of known stripes reduces to known greys; own windows are blanked by their cells.
TEST(ScreenThumbnail, AreaAverageGreyAndBlanking) {
  // 2560 x 1080: the centred 16:9 area is 1920 x 1080 from x = 320; each cell is 30 x 30 pixels.
  const u32 w = 2560, h = 1080;
  std::vector<u8> pixels(std::size_t{w} * h * 4, 0);
  for (u32 y = 0; y < h; ++y)
    for (u32 x = 0; x < w; ++x) {
      u8* p = &pixels[(std::size_t{y} * w + x) * 4];
      const bool inside = x >= 320 && x < 2240;
      // Blue 200 in every other area column: a cell averages it to 100; red on the left half.
      p[0] = inside && (x - 320) % 2 == 0 ? 200 : 0;
      p[2] = inside && x < 1280 ? 255 : 0;
      p[1] = inside ? static_cast<u8>(y * 255 / (h - 1)) : 0;
    }
  const ScreenRect own[] = {{320 + 75, 0, 320 + 91, 31}, {-50, 1000, 300, 1100}};
  const auto t = screen_thumbnail(w, h, pixels, own);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), thumb_size);
  for (u32 row = 0; row < 36; ++row)
    for (u32 col = 0; col < 64; ++col) {
      const bool blanked = (col >= 2 && col < 4 && row < 2);
      u64 green = 0;
      for (u32 y = row * 30; y < row * 30 + 30; ++y) green += y * 255 / (h - 1);
      const u64 g = (green + 15) / 30;
      const u64 expected = (114 * 100 + 587 * g + 299 * (col < 32 ? 255 : 0)) / 1000;
      EXPECT_NEAR((*t)[row * 64 + col], blanked ? 0 : expected, blanked ? 0 : 2) << row << "," << col;
    }

  EXPECT_EQ(screen_thumbnail(0, 1080, {}, {}).error(), "scan_capture_failed");
  EXPECT_EQ(screen_thumbnail(1, 1, std::vector<u8>(4), {}).error(), "scan_capture_failed");  // area 1 x 0
  EXPECT_EQ(screen_thumbnail(64, 36, std::vector<u8>(10), {}).error(), "scan_capture_failed");
  // A screen smaller than the thumbnail still gives one (every cell a share of a pixel).
  const auto tiny = screen_thumbnail(32, 18, std::vector<u8>(32 * 18 * 4, 255), {});
  ASSERT_TRUE(tiny);
  EXPECT_EQ(*tiny, thumb(255));
}

// Where cells cut pixels (1366 x 768: a cell is 21.3 pixels wide), each pixel counts by the share
// of it that the cell covers, as a reference in floating point computes it.
TEST(ScreenThumbnail, CutPixelsCountByTheirShare) {
  const u32 w = 1366, h = 768;
  std::vector<u8> pixels(std::size_t{w} * h * 4);
  u64 seed = 7;
  for (auto& b : pixels) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    b = static_cast<u8>(seed >> 56);
  }
  const auto t = screen_thumbnail(w, h, pixels, {});
  ASSERT_TRUE(t);
  const ScreenArea a = centred_area(w, h);
  EXPECT_EQ(a.width, 1365u);
  EXPECT_EQ(a.x, 0u);
  const double cw = a.width / 64.0, ch = a.height / 36.0;
  for (u32 row = 0; row < 36; row += 7)
    for (u32 col = 0; col < 64; col += 5) {
      double sum[3] = {0, 0, 0};
      for (u32 y = 0; y < a.height; ++y) {
        const double wy = std::max(0.0, std::min<double>(y + 1, (row + 1) * ch) - std::max<double>(y, row * ch));
        if (wy <= 0) continue;
        for (u32 x = 0; x < a.width; ++x) {
          const double wx = std::max(0.0, std::min<double>(x + 1, (col + 1) * cw) - std::max<double>(x, col * cw));
          if (wx <= 0) continue;
          for (int k = 0; k < 3; ++k) sum[k] += wx * wy * pixels[(std::size_t{y + a.y} * w + x + a.x) * 4 + k];
        }
      }
      const double area = cw * ch;
      const double grey = (114 * std::round(sum[0] / area) + 587 * std::round(sum[1] / area) +
                           299 * std::round(sum[2] / area)) / 1000;
      EXPECT_NEAR((*t)[row * 64 + col], grey, 1.0) << row << "," << col;
    }
}

}  // namespace
