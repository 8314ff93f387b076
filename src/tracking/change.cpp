#include "tracking/change.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/tracking_log.hpp"

namespace kv::tracking {

namespace {

using namespace std::chrono_literals;

// Grey values further apart than this count as different.
constexpr int different_grey = 25;
// The screen copy and the game window disagree on a cell by more than this.
constexpr int different_screen_grey = 40;
// A cell above this grey is not black.
constexpr u8 black_grey = 12;

// The swap page's card region: rows 9 to 29 and columns 2 to 20 of the thumbnail.
constexpr u32 swap_rows_begin = 9, swap_rows_end = 30, swap_cols_begin = 2, swap_cols_end = 21;
constexpr u32 swap_region_cells = (swap_rows_end - swap_rows_begin) * (swap_cols_end - swap_cols_begin);  // 399

u32 whole_seconds(MonoClock::duration d) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return s <= 0 ? 0 : static_cast<u32>(std::min<i64>(s, i64{1} << 31));
}

bool differs(u8 a, u8 b, int by) { return std::abs(int{a} - int{b}) > by; }

// Fewer than 2 % of the cells above 12.
bool black(const Thumbnail& t) {
  const auto bright = static_cast<std::size_t>(std::ranges::count_if(t, [](u8 g) { return g > black_grey; }));
  return bright * 100 < 2 * t.size();
}

u32 ceil_div(u64 a, u64 b) { return static_cast<u32>((a + b - 1) / b); }

bool is_verified_kind(std::string_view kind) {
  return kind == "set" || kind == "cards" || kind == "bought" || kind == "pending" || kind == "bidding";
}

}  // namespace

u32 thumbnail_difference(std::span<const u8> a, std::span<const u8> b) {
  if (a.size() != b.size() || a.empty()) return 100;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += differs(a[i], b[i], different_grey) ? 1 : 0;
  return static_cast<u32>(n * 100 / a.size());
}

bool watch_look_usable(MonoTime look_at, MonoTime now, u32 watch_ms) {
  return now - look_at <= std::chrono::milliseconds(u64{watch_ms} * 4 + 500);
}

PassSpeed pass_speed(u32 interval_ms, u32 still_ms, u32 animated_ms, u32 market_ms) {
  const u32 interval = std::max<u32>(interval_ms, 1);
  const auto passes = [interval](u32 ms) { return std::max<u32>(ceil_div(ms, interval), 1); };
  return {interval, passes(still_ms), passes(animated_ms), passes(market_ms)};
}

std::string_view read_decision_name(ReadDecision d) {
  switch (d) {
    case ReadDecision::first: return "first";
    case ReadDecision::verify: return "verify";
    case ReadDecision::none: break;
  }
  return "none";
}

ChangeState::ChangeState(MonoTime start) : last_screen_check_(start - 60s) {}

Measure ChangeState::measure_change(Thumbnail thumb, MonoTime now) {
  // The motion reference is the youngest thumbnail at least 120 ms old.
  while (recent_.size() >= 2 && now - recent_[1].first >= 120ms) recent_.pop_front();
  Measure m;
  m.motion = !recent_.empty() && have_previous_ ? thumbnail_difference(thumb, recent_.front().second) : 100;
  recent_.emplace_back(now, thumb);
  m.change = last_read_.empty() ? 100 : thumbnail_difference(thumb, last_read_);
  if (swap_region_armed_) {
    if (thumb.size() != thumb_size || last_read_.size() != thumb_size) {
      m.swap_region = true;
    } else {
      u32 n = 0;
      for (u32 row = swap_rows_begin; row < swap_rows_end; ++row)
        for (u32 col = swap_cols_begin; col < swap_cols_end; ++col)
          n += differs(thumb[row * thumb_width + col], last_read_[row * thumb_width + col], different_grey) ? 1 : 0;
      m.swap_region = n * 100 >= 8 * swap_region_cells;
    }
  }
  if (m.change >= 6 && !changed_since_) changed_since_ = now;
  have_previous_ = true;
  pass_ = std::move(thumb);
  return m;
}

ReadDecision ChangeState::decide_read(const Measure& measure, const PassSpeed& speed) {
  const u32 m = measure.motion;
  const u32 c = measure.change;
  if (verify_countdown_ != 0) {
    if (m >= 35) {
      verify_countdown_ = 0;
    } else if (verify_countdown_ == 1) {
      first_read_ = false;
      if (m < 13) {
        verify_waits_ = 0;
        verify_countdown_ = 0;
        return ReadDecision::verify;
      }
      // Wait for a calm picture, but not for ever.
      if (++verify_waits_ >= 40) {
        verify_countdown_ = 0;
        verify_waits_ = 0;
      }
    } else {
      --verify_countdown_;
    }
  }

  still_run_ = m < 4 ? still_run_ + 1 : 0;
  calm_run_ = m < 13 ? calm_run_ + 1 : 0;
  motion_seen_ = motion_seen_ || m >= 13;
  ++passes_since_read_;

  const bool t1 = c >= 6 && motion_seen_;
  const bool t2 = measure.swap_region;
  const bool t3 = m < 4 && c >= 18 && !still_read_;
  const bool ready = still_run_ >= speed.still || calm_run_ >= std::max<u32>(speed.still, 2);
  if (ready) {
    const bool calm_after_moving = m < 13 && moving_read_ && (passes_since_read_ >= 4 || m < 4);
    waiting_passes_ = 0;
    if (!(t1 || t2 || t3 || calm_after_moving)) return ReadDecision::none;
    moving_read_ = !calm_after_moving && m >= 4;
    // A still picture alone may make one read; the next must come from another rule.
    still_read_ = !t2 && !motion_seen_ && !calm_after_moving;
    motion_seen_ = false;
    first_read_ = true;
    return ReadDecision::first;
  }
  // A page that keeps animating is read anyway after a while, unless it moves too much.
  ++waiting_passes_;
  if (waiting_passes_ < (market_ ? speed.market : speed.animated)) return ReadDecision::none;
  if (m > 34 || c < 6) return ReadDecision::none;
  moving_read_ = true;
  motion_seen_ = false;
  first_read_ = true;
  waiting_passes_ = 0;
  return ReadDecision::first;
}

void ChangeState::finish_read(const ReadOutcome& outcome, u32 interval_ms) {
  if (!outcome.ocr) {
    // The next ready pass with a change reads again.
    motion_seen_ = true;
  } else {
    market_ = outcome.market;
    swap_region_armed_ = outcome.swap_details;
    if (outcome.report_kind) {
      const std::string& kind = *outcome.report_kind;
      if (kind == "set" && !outcome.verified && set_rereads_ <= 3) {
        // Read the set page again as soon as it settles: last_read keeps the picture before it.
        ++set_rereads_;
        motion_seen_ = true;
      } else {
        set_rereads_ = 0;
        last_read_ = pass_;
      }
      if (first_read_ && is_verified_kind(kind))
        verify_countdown_ = std::max<u32>(ceil_div(2000, std::max<u32>(interval_ms, 1)), 1);
    } else {
      last_read_ = pass_;
    }
  }
  passes_since_read_ = 0;
  changed_since_.reset();
}

void ChangeState::check_screen_copy(const ThumbnailResult& screen, const std::function<ThumbnailResult()>& window_thumbnail,
                                    MonoTime now, const std::filesystem::path& data_dir) {
  if (whole_seconds(now - last_screen_check_) < 1) {
    // Between the once-a-second checks only a black copy is looked at again.
    if (!screen || screen->empty() || !black(*screen)) return;
  }
  last_screen_check_ = now;
  const ThumbnailResult window = window_thumbnail();
  if (!window) return;
  bool unusable = !screen || screen->empty() || black(*screen) || screen->size() != window->size();
  if (!unusable) {
    // Cells blanked for the program's own windows are left out.
    std::size_t compared = 0;
    std::size_t different = 0;
    for (std::size_t i = 0; i < screen->size(); ++i) {
      if ((*screen)[i] == 0) continue;
      ++compared;
      different += differs((*screen)[i], (*window)[i], different_screen_grey) ? 1 : 0;
    }
    unusable = compared > 0 && different * 100 >= 26 * compared;
  }
  if (unusable == screen_copy_unusable_) return;
  screen_copy_unusable_ = unusable;
  append_tracking_log(data_dir, unusable ? "capture: the screen copy doesn't show the game (fullscreen-like "
                                           "presentation) \u2013 watching the game window instead"
                                         : "capture: the screen copy shows the game again");
}

PassThumbnail choose_pass_thumbnail(std::optional<Thumbnail> watch_look, std::optional<ThumbnailResult> screen,
                                    bool screen_copy_unusable, bool in_view, bool recording,
                                    const std::function<ThumbnailResult()>& window_thumbnail) {
  if (watch_look) return {std::move(*watch_look), ThumbSource::watch};
  if (screen_copy_unusable || !in_view) {
    if (recording) return {std::unexpected(std::string("recording_steady")), ThumbSource::none};
    return {window_thumbnail(), ThumbSource::game_window};
  }
  if (!screen) return {std::unexpected(std::string("scan_capture_failed")), ThumbSource::screen_copy};
  return {std::move(*screen), ThumbSource::screen_copy};
}

ScreenArea centred_area(u32 screen_width, u32 screen_height) {
  const u64 w = screen_width;
  const u64 h = screen_height;
  ScreenArea a;
  if (w * 9 > h * 16) {
    a.height = screen_height;
    a.width = static_cast<u32>(h * 16 / 9);
  } else {
    a.width = screen_width;
    a.height = static_cast<u32>(w * 9 / 16);
  }
  a.x = (screen_width - a.width) / 2;
  a.y = (screen_height - a.height) / 2;
  return a;
}

namespace {

// How one thumbnail column covers the picture's pixels, in units where a pixel is 64 long and a
// column `width` long: whole pixels [full_begin, full_end) and up to two pixels cut by its edges.
struct ColumnSpan {
  u32 full_begin = 0;
  u32 full_end = 0;
  u32 left_px = 0;
  u32 left_weight = 0;  // 0: no cut pixel on the left
  u32 right_px = 0;
  u32 right_weight = 0;
};

std::array<ColumnSpan, thumb_width> column_spans(u32 width) {
  std::array<ColumnSpan, thumb_width> spans{};
  for (u32 c = 0; c < thumb_width; ++c) {
    const u64 lo = u64{c} * width;
    const u64 hi = lo + width;
    ColumnSpan& s = spans[c];
    s.full_begin = static_cast<u32>((lo + thumb_width - 1) / thumb_width);
    s.full_end = std::max(s.full_begin, static_cast<u32>(hi / thumb_width));
    if (lo % thumb_width != 0) {
      s.left_px = static_cast<u32>(lo / thumb_width);
      s.left_weight = static_cast<u32>(std::min(hi, (u64{s.left_px} + 1) * thumb_width) - lo);
    }
    const u64 right_px = hi / thumb_width;
    if (hi % thumb_width != 0 && right_px * thumb_width >= lo && (s.left_weight == 0 || right_px != s.left_px)) {
      s.right_px = static_cast<u32>(right_px);
      s.right_weight = static_cast<u32>(hi - right_px * thumb_width);
    }
  }
  return spans;
}

// For each picture row, the thumbnail rows it covers with their weights, in units where a row is
// 36 long and a thumbnail row `height` long.
struct RowSpans {
  std::vector<u32> begin;  // offsets into cell and weight, one more than rows
  std::vector<u32> cell;
  std::vector<u32> weight;
};

RowSpans row_spans(u32 height) {
  RowSpans s;
  s.begin.reserve(height + 1);
  for (u64 j = 0; j < height; ++j) {
    s.begin.push_back(static_cast<u32>(s.cell.size()));
    const u64 lo = j * thumb_height;
    const u64 hi = lo + thumb_height;
    for (u64 r = lo / height; r < thumb_height && r * height < hi; ++r) {
      const u64 overlap = std::min(hi, (r + 1) * height) - std::max(lo, r * height);
      if (overlap == 0) continue;
      s.cell.push_back(static_cast<u32>(r));
      s.weight.push_back(static_cast<u32>(overlap));
    }
  }
  s.begin.push_back(static_cast<u32>(s.cell.size()));
  return s;
}

// floor(v * cells / length), truncated towards zero; and the ceiling, 0 for values not above 0.
i64 scaled_floor(i64 v, u32 cells, u32 length) { return v * cells / static_cast<i64>(length); }
i64 scaled_ceil(i64 v, u32 cells, u32 length) {
  if (v <= 0) return 0;
  return (v * cells + length - 1) / static_cast<i64>(length);
}

}  // namespace

ThumbnailResult screen_thumbnail(u32 width, u32 height, std::span<const u8> pixels,
                                 std::span<const ScreenRect> own_windows) {
  const ScreenArea area = centred_area(width, height);
  // A screen of no width or height has nothing to average (and the blanking would divide by 0).
  if (area.width == 0 || area.height == 0 || pixels.size() != u64{width} * height * 4)
    return std::unexpected(std::string("scan_capture_failed"));

  const auto columns = column_spans(area.width);
  const RowSpans rows = row_spans(area.height);
  std::vector<u64> cells(thumb_size * 3, 0);
  static_assert(std::endian::native == std::endian::little);

  // Rows that lie whole inside one thumbnail row (all of them when the height is a multiple of
  // 36) are first added up pixel by pixel, down the columns: a long plain loop over the row that
  // compilers run on vector registers, blue and red sharing a 32-bit word (16 bits each), green in
  // another. The column sums are taken once per thumbnail
  // row (and at least every 256 rows, before a word could overflow). Cut rows are summed on
  // their own with their weights. The sums are the same either way.
  std::vector<u32> down_blue_red(area.width, 0);
  std::vector<u32> down_green(area.width, 0);
  u32 down_rows = 0;
  u32 down_cell = 0;
  const auto add_column_sums = [&](const u32* blue_red, const u32* green, u32 cell, u64 weight) {
    u64* out = &cells[std::size_t{cell} * thumb_width * 3];
    const auto b = [&](u32 x) { return u64{blue_red[x] & 0xFFFFu}; };
    const auto g = [&](u32 x) { return u64{green[x]}; };
    const auto r = [&](u32 x) { return u64{blue_red[x] >> 16}; };
    for (u32 c = 0; c < thumb_width; ++c) {
      const ColumnSpan& s = columns[c];
      u64 sb = 0, sg = 0, sr = 0;
      for (u32 x = s.full_begin; x < s.full_end; ++x) {
        sb += b(x);
        sg += g(x);
        sr += r(x);
      }
      sb *= thumb_width;
      sg *= thumb_width;
      sr *= thumb_width;
      if (s.left_weight != 0) {
        sb += u64{s.left_weight} * b(s.left_px);
        sg += u64{s.left_weight} * g(s.left_px);
        sr += u64{s.left_weight} * r(s.left_px);
      }
      if (s.right_weight != 0) {
        sb += u64{s.right_weight} * b(s.right_px);
        sg += u64{s.right_weight} * g(s.right_px);
        sr += u64{s.right_weight} * r(s.right_px);
      }
      out[c * 3] += weight * sb;
      out[c * 3 + 1] += weight * sg;
      out[c * 3 + 2] += weight * sr;
    }
  };
  const auto flush_down = [&] {
    if (down_rows == 0) return;
    add_column_sums(down_blue_red.data(), down_green.data(), down_cell, thumb_height);
    std::fill(down_blue_red.begin(), down_blue_red.end(), 0u);
    std::fill(down_green.begin(), down_green.end(), 0u);
    down_rows = 0;
  };
  std::vector<u32> cut_blue_red(area.width);
  std::vector<u32> cut_green(area.width);
  for (u32 y = 0; y < area.height; ++y) {
    const u8* line = pixels.data() + (u64{area.y + y} * width + area.x) * 4;
    const u32 first = rows.begin[y];
    const u32 count = rows.begin[y + 1] - first;
    if (count == 1 && rows.weight[first] == thumb_height) {
      if (rows.cell[first] != down_cell || down_rows == 256) flush_down();
      down_cell = rows.cell[first];
      u32* const blue_red = down_blue_red.data();
      u32* const green = down_green.data();
      for (u32 x = 0; x < area.width; ++x) {
        u32 v;
        std::memcpy(&v, line + std::size_t{x} * 4, 4);
        blue_red[x] += v & 0x00FF00FFu;
        green[x] += (v >> 8) & 0x000000FFu;
      }
      ++down_rows;
      continue;
    }
    for (u32 x = 0; x < area.width; ++x) {
      u32 v;
      std::memcpy(&v, line + std::size_t{x} * 4, 4);
      cut_blue_red[x] = v & 0x00FF00FFu;
      cut_green[x] = (v >> 8) & 0x000000FFu;
    }
    for (u32 k = first; k < first + count; ++k) add_column_sums(cut_blue_red.data(), cut_green.data(), rows.cell[k], rows.weight[k]);
  }
  flush_down();

  Thumbnail thumb(thumb_size);
  const u64 total = u64{area.width} * area.height;
  for (std::size_t i = 0; i < thumb_size; ++i) {
    const auto mean = [&](std::size_t ch) { return (cells[i * 3 + ch] + total / 2) / total; };
    thumb[i] = static_cast<u8>((114 * mean(0) + 587 * mean(1) + 299 * mean(2)) / 1000);
  }

  for (const auto& r : own_windows) {
    const i64 left = i64{r.left} - area.x;
    const i64 right = i64{r.right} - area.x;
    const i64 top = i64{r.top} - area.y;
    const i64 bottom = i64{r.bottom} - area.y;
    const i64 c0 = std::max<i64>(0, scaled_floor(left, thumb_width, area.width));
    const i64 c1 = std::min<i64>(thumb_width, scaled_ceil(right, thumb_width, area.width));
    const i64 r0 = std::min<i64>(thumb_height, std::max<i64>(0, scaled_floor(top, thumb_height, area.height)));
    const i64 r1 = std::min<i64>(thumb_height, scaled_ceil(bottom, thumb_height, area.height));
    for (i64 row_i = r0; row_i < r1; ++row_i)
      for (i64 col = c0; col < c1; ++col) thumb[static_cast<std::size_t>(row_i * thumb_width + col)] = 0;
  }
  return thumb;
}

}  // namespace kv::tracking
