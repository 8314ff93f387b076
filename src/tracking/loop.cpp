/*
 * Runs one tracking pass at a time and supplies the helpers those passes use. A pass first writes
 * the minute's usage line, then settles whether the game is in view, behind another program, or
 * has no window at all. It then handles the session: a match only probes and pauses. Otherwise it
 * works out the pass interval, picks a thumbnail (watch look, screen copy or game window) and lets
 * `ChangeState` measure it and decide on a read. A read grabs a frame, runs OCR, cuts out the
 * program's own window, classifies the page, applies it through the read-step functions, and hands
 * the outcome back to `ChangeState`.
 */
#include "tracking/loop.hpp"

#include <algorithm>
#include <cstdio>

#include "base/tracking_log.hpp"
#include "gallery/names.hpp"
#include "game/game_window.hpp"
#include "game/recorders.hpp"
#include "scan/ocr_number.hpp"
#include "tracking/read_step.hpp"
#include "wgc/capture.hpp"

namespace kv::tracking {

namespace {

namespace r = scan::reads;
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto no_window_pause = milliseconds(2500);
constexpr auto match_pause = milliseconds(500);
constexpr auto process_check_gap = seconds(10);
constexpr auto usage_every = seconds(60);
// In the slow sessions listed by is_slow_session, a shorter watch interval is raised to this. For
// example, 100 ms in the main menu becomes 500 ms.
constexpr u32 menu_interval_floor_ms = 500;
// Only this many read failures in a row are logged; a successful OCR resets the count.
constexpr u32 max_logged_failures = 3;
constexpr u64 recording_notice_seconds = 10;

// A negative duration counts as 0, so a clock that reads earlier than a stored time gives no
// wrap-around.
u64 whole_seconds(MonoClock::duration d) {
  const auto s = duration_cast<seconds>(d).count();
  return s < 0 ? 0 : static_cast<u64>(s);
}

u64 millis(MonoClock::duration d) {
  const auto ms = duration_cast<milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<u64>(ms);
}

// The scale of the game's reference frame in a picture of that size.
double reference_scale(u32 width, u32 height) {
  // The smaller of the two ratios keeps a wider or taller picture from over-scaling. For example,
  // 1920 x 1080 gives min(0.96, 0.958) = 0.958.
  return std::min(static_cast<double>(width) / 2000.0, static_cast<double>(height) / 1127.0);
}

// These sessions get the 500 ms interval floor in pass().
bool is_slow_session(GameSession s) {
  return s == GameSession::closed || s == GameSession::main_menu || s == GameSession::other_mode ||
         s == GameSession::in_match;
}

// At most 1 % of the cells brighter than 12.
bool black_thumbnail(const Thumbnail& t) {
  const auto bright = std::ranges::count_if(t, [](u8 v) { return v > 12; });
  // Compares bright*100 with the cell count, so a 2,304-cell thumbnail counts as black with up to
  // 23 bright cells (2,300 ≤ 2,304), but not with 24. An empty thumbnail also counts as black.
  return static_cast<std::size_t>(bright) * 100 <= t.size();
}

// A page is a market page if any word is exactly "TRANSFER", if the page is a bidding, buy-success
// or buy-confirm read, or if it is cards whose source is "bought".
bool market_page(const scan::OcrPage& page, const scan::ScreenRead& read) {
  if (std::ranges::any_of(page.words, [](const auto& w) { return w.text == "TRANSFER"; })) return true;
  if (std::holds_alternative<r::Bidding>(read) || std::holds_alternative<r::BuySuccess>(read) ||
      std::holds_alternative<r::BuyConfirm>(read))
    return true;
  const auto* cards = std::get_if<r::Cards>(&read);
  return cards && cards->source == "bought";
}

}  // namespace

std::vector<scan::OcrWord> words_outside_own_window(std::span<const scan::OcrWord> words, double x0, double y0) {
  std::vector<scan::OcrWord> out;
  for (const auto& w : words) {
    const double right = static_cast<double>(w.x) + static_cast<double>(w.width);
    const double bottom = static_cast<double>(w.y) + static_cast<double>(w.height);
    // Drops only the words that reach both right of x0 and below y0, meaning they overlap the
    // block running right and down from the corner. A word wholly above or wholly left of the
    // corner stays.
    if (right > x0 && bottom > y0) continue;
    out.push_back(w);
  }
  return out;
}

scan::OcrPage cut_own_window(scan::OcrPage page) {
  const auto title = std::ranges::find_if(page.words, [](const auto& w) {
    const std::string folded = gallery::fold_name(w.text);
    // A word matches when its folded text has at least 7 characters and is within edit distance 2
    // of the literal, so small OCR slips still find the title.
    return folded.size() >= 7 && gallery::edit_distance(folded, "kestavo") <= 2;
  });
  if (title == page.words.end()) return page;
  const double s = reference_scale(page.width, page.height);
  // The corner sits 60 reference units left of and 40 above the title's top-left. For example, at
  // width 2000 (s = 1) a title at x 250 gives x0 190, which is under 300 (15 %), so every word is
  // dropped.
  const double x0 = static_cast<double>(title->x) - 60.0 * s;
  const double y0 = static_cast<double>(title->y) - 40.0 * s;
  if (x0 < 0.15 * static_cast<double>(page.width)) page.words.clear();
  else page.words = words_outside_own_window(page.words, x0, y0);
  return page;
}

std::optional<u32> read_coin_balance(std::span<const scan::OcrWord> words, u32 width, u32 height) {
  const double s = reference_scale(width, height);
  // Only words containing a comma count, so a plain number such as a rating is never taken for the
  // balance.
  const auto grouped = [](const scan::OcrWord& w) -> std::optional<u32> {
    if (w.text.find(',') == std::string::npos) return std::nullopt;
    return scan::parse_ocr_number(w.text);
  };
  // Only the first "My" "Coins" pair is used. For it, the first comma-grouped word in word order
  // that lies right of "Coins" and within 14 reference units vertically wins. Without one, the
  // loop breaks and the band search below runs.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i].text != "My" || words[i + 1].text != "Coins") continue;
    const auto& coins = words[i + 1];
    for (const auto& w : words) {
      const double dy = static_cast<double>(w.y) - static_cast<double>(coins.y);
      if ((dy < 0 ? -dy : dy) > 14.0 * s || w.x <= coins.x) continue;
      if (const auto n = grouped(w)) return n;
    }
    break;
  }
  std::optional<u32> best;
  f32 best_x = 0;
  for (const auto& w : words) {
    // The band is above 220 reference units and right of 70 % of the width. Among those words, the
    // leftmost grouped number of at least 100 wins, and the strict < keeps the first of equal x.
    if (static_cast<double>(w.y) >= 220.0 * s || static_cast<double>(w.x) <= 0.7 * static_cast<double>(width)) continue;
    const auto n = grouped(w);
    if (!n || *n < 100) continue;
    if (!best || w.x < best_x) {
      best = n;
      best_x = w.x;
    }
  }
  return best;
}

std::string usage_line(GameSession session, bool overlay_visible, double cpu_percent, u64 ram_mb,
                       const UsageCounters& c, bool auto_scan) {
  char cpu[32];
  std::snprintf(cpu, sizeof cpu, "%.1f", cpu_percent);
  return "usage: " + std::string(game_session_log_name(session)) + (overlay_visible ? " + overlay" : "") +
         " \u00b7 cpu " + cpu + " % of one core \u00b7 ram " + std::to_string(ram_mb) + " MB \u00b7 looks " +
         std::to_string(c.looks) + " (continuous " + std::to_string(c.continuous) + ", game window " +
         std::to_string(c.game_window) + ") reads " + std::to_string(c.reads) + " (verified " +
         std::to_string(c.verified) + ", corrected " + std::to_string(c.corrected) + ") capture errors " +
         std::to_string(c.capture_errors) + (auto_scan ? "" : " \u00b7 TRACKING OFF");
}

// Placing the last process check 25 s before start puts it past the 10 s gap, so the first pass
// without a window checks the process at once.
TrackingLoopState::TrackingLoopState(MonoTime start, u64 cpu_ms)
    : last_process_check(start - seconds(25)),
      last_probe(start),
      last_usage_at(start),
      last_cpu_ms(cpu_ms) {}

// state_ calls world_.usage(), which works only because world_ is declared before state_ and so is
// already moved in.
TrackingLoop::TrackingLoop(SessionHost session, TrackingWorld world, TrackingSpeed& speed)
    : session_(std::move(session)),
      world_(std::move(world)),
      speed_(speed),
      state_(mono_now(), world_.usage().cpu_ms),
      change_(mono_now()) {}

void TrackingLoop::log(std::string_view line) { append_tracking_log(session_.app.data_dir(), line); }

void TrackingLoop::usage_step(MonoTime now) {
  const auto elapsed = now - state_.last_usage_at;
  if (elapsed < usage_every) return;
  const platform::ProcessUsage usage = world_.usage();
  // The elapsed time is at least 1 ms so the division is defined. A CPU counter that went down
  // counts as 0 used. For example, 600 ms of CPU over 60,000 ms gives 1.0 % of one core.
  const u64 elapsed_ms = std::max<u64>(1, millis(elapsed));
  const u64 used = usage.cpu_ms > state_.last_cpu_ms ? usage.cpu_ms - state_.last_cpu_ms : 0;
  const double cpu = static_cast<double>(used) * 100.0 / static_cast<double>(elapsed_ms);
  log(usage_line(session_.session(), world_.overlay_visible(), cpu, usage.ram_mb, state_.counters,
                 world_.auto_scan()));
  // The counters cover only the span since the previous usage line.
  state_.counters = {};
  state_.last_usage_at = now;
  state_.last_cpu_ms = usage.cpu_ms;
}

void TrackingLoop::no_window_step(MonoTime now) {
  session_.app.hide_toast_unless_timed();
  if (now - state_.last_process_check > process_check_gap) {
    state_.last_process_check = now;
    const bool running = world_.game_process_running();
    const GameSession session = session_.session();
    if (running) {
      // A running process lifts a closed session to unknown and clears the miss count; an unknown
      // session is then probed for its mode.
      if (session == GameSession::closed) set_game_session(session_, GameSession::unknown);
      state_.process_misses = 0;
      if (session_.session() == GameSession::unknown) probe_game_mode(session_);
    } else {
      ++state_.process_misses;
      // Closing needs two failing checks in a row, each at least 10 s apart, so one missed lookup
      // does not close the session.
      if (state_.process_misses >= 2 && session != GameSession::closed) set_game_session(session_, GameSession::closed);
    }
  }
  sleep(no_window_pause);
  // After the pause the old thumbnails are stale: the next measure counts as full motion, the swap
  // rule waits for a new swap page, and clearing in_view_before makes the return to view get
  // logged.
  change_.forget_previous();
  change_.disarm_swap_region();
  state_.in_view_before = false;
}

bool TrackingLoop::view_step(bool& in_view) {
  in_view = world_.game_in_view();
  if (in_view) {
    // Both view messages are logged only when the view changes, not on every pass.
    if (!state_.in_view_before) log("view: the game is in view again \u2013 reading");
    state_.in_view_before = true;
    return true;
  }
  const bool window = world_.game_window_exists();
  if (state_.in_view_before) {
    log(window ? "view: another program is in front \u2013 reading the game window behind it, no notices"
               : "view: the game is not on screen \u2013 reads paused");
  }
  if (!window) {
    no_window_step(mono_now());
    return false;
  }
  // The window exists but is covered, so the pass goes on and reads the window behind, with
  // in_view false so reads use the window frame.
  session_.app.hide_toast_unless_timed();
  state_.in_view_before = false;
  return true;
}

bool TrackingLoop::recording_check(bool in_view, bool have_look, bool screen_failed, bool screen_black,
                                   MonoTime now) {
  // The pause applies only in Ultimate Team, without a watch look, while a recorder runs, and when
  // no picture comes from the screen.
  const bool applies = session_.session() == GameSession::in_ultimate_team && !have_look && world_.recording_active();
  const bool no_picture = !in_view || change_.screen_copy_unusable() || screen_failed || screen_black;
  if (applies && no_picture) {
    if (!state_.no_picture_since) state_.no_picture_since = now;
    if (state_.recording_notice_shown) return true;
    // The notice waits until there has been no picture for 2 whole seconds, and is shown once
    // until a picture returns. A return is logged only if the notice was shown.
    if (whole_seconds(now - *state_.no_picture_since) < 2) return true;
    log("recording: no current picture of the game \u2013 reads paused (notice shown)");
    session_.app.show_notice(recording_notice(), recording_notice_seconds);
    state_.recording_notice_shown = true;
    return true;
  }
  if (state_.no_picture_since && state_.recording_notice_shown) log("recording: the game is visible again \u2013 reads resume");
  state_.recording_notice_shown = false;
  state_.no_picture_since.reset();
  return false;
}

ReadOutcome TrackingLoop::read_step(bool in_view, u32 interval_ms) {
  (void)interval_ms;
  ++state_.counters.reads;
  const MonoTime start = mono_now();
  // The time since the change against the last read's picture first reached 6 %, or 0 when nothing
  // changed since.
  const u64 on_screen_ms = change_.changed_since() ? millis(start - *change_.changed_since()) : 0;

  auto frame = in_view ? world_.grab_frame() : world_.grab_window_frame();
  // A frame error is passed on as the page error, so both failures take the same path below.
  std::expected<scan::OcrPage, std::string> page = frame ? world_.ocr(*frame) : std::unexpected(frame.error());
  if (!page) {
    ++state_.counters.capture_errors;
    if (state_.read_failures < max_logged_failures) {
      ++state_.read_failures;
      log("read: no picture (" + page.error() + ") \u2013 trying again");
    }
    return ReadOutcome{};
  }
  // A successful OCR starts the count of logged failures again.
  state_.read_failures = 0;

  // The program's own window is cut out before classifying, so its text cannot be taken for the
  // game's page.
  const scan::OcrPage seen = cut_own_window(std::move(*page));
  scan::ScreenRead read = [&]() -> scan::ScreenRead {
    auto classified = world_.classify(seen);
    // A classification error counts as an unrecognised page.
    if (!classified) return r::Other{};
    return std::move(*classified);
  }();

  ReadOutcome outcome;
  outcome.ocr = true;
  outcome.market = market_page(seen, read);
  if (const auto* swap = std::get_if<r::Swap>(&read)) outcome.swap_details = swap->details.has_value();

  apply_detected_mode(session_, detect_game_mode(seen, !std::holds_alternative<r::Other>(read)),
                      state_.mode_confirmations);

  const bool auto_scan = world_.auto_scan();
  const ReadView view{change_.first_read(), in_view, auto_scan};
  const ReadStepEnv env{session_.app, *session_.store, world_.current_set_name, world_.keep_report};
  const ProgressShown progress = before_apply(env, state_.notices, read, view);

  const std::string read_text = scan::describe_screen_read(read);
  world_.queue_picture(*frame, world_.capture_source(),
                       in_view ? read_text : "[game behind another program] " + read_text, on_screen_ms);

  if (!view.first_read) {
    ++state_.counters.verified;
    // A verify read is compared with the text of the read before it. previous_read_text is updated
    // after every read that got OCR, first reads included.
    if (read_text != state_.previous_read_text) {
      ++state_.counters.corrected;
      log("verify: the second read differs \u2013 " + read_text);
    }
  }
  state_.previous_read_text = read_text;

  const std::optional<u32> balance = read_coin_balance(seen.words, seen.width, seen.height);
  const AppliedRead applied = apply_read(env, state_.notices, std::move(read), view, progress, balance);
  // Without a report the outcome still carries ocr, market and swap_details, but no report_kind or
  // verified flag, and no timing is logged.
  if (!applied.report) return outcome;
  outcome.report_kind = applied.report->kind;
  outcome.verified = applied.report->verified;
  log("  timing: on screen " + std::to_string(on_screen_ms) + " ms before the read, read + processed in " +
      std::to_string(millis(mono_now() - start)) + " ms");
  return outcome;
}

void TrackingLoop::pass() {
  usage_step(mono_now());

  bool in_view = false;
  if (!view_step(in_view)) return;

  // Session.
  if (session_.session() == GameSession::closed) set_game_session(session_, GameSession::unknown);
  if (session_.session() == GameSession::in_match) {
    const MonoTime now = mono_now();
    // More than 4 whole seconds means a probe at most every 5 s; each match pass sleeps 0.5 s and
    // forgets the previous thumbnail.
    if (whole_seconds(now - state_.last_probe) > 4) {
      state_.last_probe = now;
      probe_with(session_, state_.mode_confirmations);
    }
    sleep(match_pause);
    change_.forget_previous();
    return;
  }

  // Speed.
  ++state_.counters.looks;
  const TrackingPrefs prefs = speed_.effective_tracking_prefs();
  // The interval is at least 1 ms. The pass counts are derived from this floored interval, not
  // from the raw watch_ms.
  u32 interval_ms = std::max<u32>(1, prefs.watch_ms);
  if (is_slow_session(session_.session()) && interval_ms < menu_interval_floor_ms) interval_ms = menu_interval_floor_ms;
  const PassSpeed speed = prefs.same_for_all
                              ? pass_speed(interval_ms, prefs.all_ms, prefs.all_ms, prefs.all_ms)
                              : pass_speed(interval_ms, prefs.still_ms, prefs.animated_ms, prefs.market_ms);

  // Thumbnail sources.
  const MonoTime now = mono_now();
  std::optional<Thumbnail> look;
  // A watch look is used only with continuous watching on and when the look is still recent
  // enough.
  if (prefs.continuous) {
    if (auto l = world_.watch_look(); l && watch_look_usable(l->at, now, prefs.watch_ms))
      look = Thumbnail(l->fingerprint.begin(), l->fingerprint.end());
  }
  std::optional<ThumbnailResult> screen;
  // The screen copy is taken only when the game is in view and there is no watch look, and every
  // copy taken is checked for whether it shows the game.
  if (in_view && !look) {
    screen = world_.screen_thumbnail();
    change_.check_screen_copy(*screen, world_.window_thumbnail, now, session_.app.data_dir());
  }
  const bool screen_failed = screen && !*screen;
  const bool screen_black = screen && *screen && black_thumbnail(**screen);
  recording_check(in_view, look.has_value(), screen_failed, screen_black, now);

  const bool recording = world_.recording_active();
  PassThumbnail thumb = choose_pass_thumbnail(std::move(look), std::move(screen), change_.screen_copy_unusable(),
                                              in_view, recording, world_.window_thumbnail);
  if (thumb.source == ThumbSource::watch) ++state_.counters.continuous;
  if (thumb.source == ThumbSource::game_window) ++state_.counters.game_window;
  if (!thumb.thumb) {
    ++state_.counters.capture_errors;
    // When the thumbnail fails, the pause is 2.5 s if the game is in view, else the raw watch_ms
    // with a floor of 100 ms.
    sleep(in_view ? no_window_pause : milliseconds(std::max<u32>(prefs.watch_ms, 100)));
    return;
  }

  const Measure measure = change_.measure_change(std::move(*thumb.thumb), now);
  // The read is made only when ChangeState asks for a first or a verify read, and its outcome goes
  // back to finish_read.
  if (change_.decide_read(measure, speed) != ReadDecision::none) {
    const ReadOutcome outcome = read_step(in_view, interval_ms);
    change_.finish_read(outcome, interval_ms);
  }

  // Probe after motion.
  if (measure.motion >= 4) {
    const MonoTime after = mono_now();
    const u64 wait_s = session_.session() == GameSession::ut_selected ? 1 : 3;
    if (whole_seconds(after - state_.last_probe) >= wait_s) {
      state_.last_probe = after;
      probe_with(session_, state_.mode_confirmations);
    }
  }

  sleep(milliseconds(interval_ms));
}

void run_tracking(TrackingLoop& loop, const std::atomic<bool>& stop) {
  while (!stop.load()) loop.pass();
}

ThumbnailResult game_window_thumbnail() {
  // The recording check comes first, so no window lookup or capture happens while a recorder runs.
  if (game::recording_active()) return std::unexpected(std::string("recording_steady"));
  const auto window = game::find_game_window();
  if (!window) return std::unexpected(std::string("game_window_missing"));
  const auto frame = wgc::capture_window_frame(*window);
  if (!frame) return std::unexpected(frame.error());
  const scan::Fingerprint f = scan::frame_fingerprint(frame->width, frame->height, frame->pixels);
  return Thumbnail(f.begin(), f.end());
}

}  // namespace kv::tracking
