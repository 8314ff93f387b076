/*
 * Connects the overlay's game links to the real game, hides the overlay, and switches the side
 * panel between click-through and taking the mouse. vanish_overlay either calls
 * return_focus_to_game at once or starts the FocusReturnWaiter, whose thread posts that step to
 * the main thread once the controller buttons are up. The waiter shares running_, stopping_ and
 * alive_ under its mutex with stop, which blocks until every body on its own thread has left.
 * SideSwitch keeps the last applied answer so the desktop is only called when it changes.
 */
#include "lib/overlay_windows.hpp"

#include "base/fatal.hpp"
#include "base/held_buttons.hpp"
#include "base/thread.hpp"
#include "game/game_window.hpp"
#include "game/recorders.hpp"
#include "lib/app_state.hpp"
#include "platform/placement.hpp"
#include "scan/focus.hpp"
#include "wgc/frame_sources.hpp"

namespace kv::lib {

OverlayGameLinks real_game_links(AppState& app) {
  OverlayGameLinks links;
  links.in_view = [] { return game::game_in_view(); };
  links.recording = [] { return game::recording_active(); };
  links.focus_game = [] {
    const auto window = game::find_game_window();
    if (!window) return false;
    (void)platform::window_list().activate(*window);
    return true;
  };
  links.read_focus_set = [&app] {
    scan::spawn_focus_reader(scan::FocusDeps{app, app.followed_set, app.store(), app.desktop()},
                             [] { return wgc::grab_frame(); });
  };
  return links;
}

void vanish_overlay(AppState& app) {
  // A passive overlay, or no button held, hides at once; only an active overlay with a held button
  // waits.
  if (app.focus_waiter.held_count() == 0 || app.overlay_passive.load()) {
    return_focus_to_game(app);
    return;
  }
  // The held button must not act in the overlay while it waits to hide.
  app.emit_to("overlay", "overlay-vanish", "true");
  app.desktop().set_click_through("overlay", true);
  (void)app.focus_waiter.start([&app] { app.post_main([&app] { return_focus_to_game(app); }); });
}

void return_focus_to_game(AppState& app) {
  const bool was_passive = app.overlay_passive.exchange(false);
  // The exchange also clears the passive flag for the next show; a passive overlay was shown
  // without the focus, so only an active one hands it back.
  const bool refocus = !was_passive && app.game_links.in_view();
  // Asked before the hide, so the window manager does not hand the focus to some other window
  // first, and again after it, for one that did.
  if (refocus) app.game_links.focus_game();
  app.desktop().hide_window("overlay");
  app.desktop().set_click_through("overlay", false);
  if (refocus) app.game_links.focus_game();
  app.save_ui_prefs();
}

bool wait_buttons_released(const std::function<bool()>& held,
                           const std::function<bool(MonoClock::duration)>& pause) {
  // The limit is fixed once: a button held throughout gives about 100 checks of 15 ms before the
  // loop gives up, and the 40 ms delay follows either way.
  const MonoTime limit = mono_now() + button_wait_limit;
  while (held() && mono_now() < limit) {
    // A false pause means stop was asked; it returns at once, without the final delay, so `then`
    // is skipped.
    if (!pause(button_check_interval)) return false;
  }
  return pause(after_release_delay);
}

u32 FocusReturnWaiter::held_count() const { return held_buttons ? held_buttons() : held_button_count.load(); }

bool FocusReturnWaiter::start(std::function<void()> then) {
  const bool own_thread = !spawn;
  {
    std::lock_guard lock(mutex_);
    // Checked and counted under the mutex so stop cannot slip in between; a body run through
    // `spawn` is not counted, so stop does not wait for it.
    if (stopping_ || running_.exchange(true)) return false;
    if (own_thread) ++alive_;
  }
  auto body = [this, own_thread, then = std::move(then)] {
    const bool waited = wait_buttons_released([this] { return held_count() != 0; },
                                              [this](MonoClock::duration d) { return pause(d); });
    // Cleared before the step: a hide from here on starts a waiter of its own, whose step comes
    // after this one.
    running_.store(false);
    if (waited) then();
    if (!own_thread) return;
    // Decremented only after `then`, so stop returns only once this body is done with the
    // application.
    std::lock_guard lock(mutex_);
    --alive_;
    cv_.notify_all();
  };
  if (!own_thread) {
    spawn(std::move(body));
    return true;
  }
  auto thread = spawn_thread("", std::move(body));
  if (!thread) fatal("failed to spawn thread: " + thread.error());
  thread->detach();
  return true;
}

void FocusReturnWaiter::stop() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  cv_.notify_all();
  cv_.wait(lock, [this] { return alive_ == 0; });
}

bool FocusReturnWaiter::pause(MonoClock::duration d) {
  if (wait) {
    wait(d);
  } else {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, d, [this] { return stopping_; });
  }
  // Read again after any wait, an injected one included, so a stop during it still ends the loop.
  std::lock_guard lock(mutex_);
  return !stopping_;
}

bool over_top_strip(const platform::WindowFrame& panel, const platform::CursorPosition& cursor) {
  // The strip in physical pixels, e.g. 65 at scale 1.25; the values are widened to 64 bits so the
  // sums cannot overflow.
  const std::int64_t strip = platform::size_of(side_panel_strip * panel.scale);
  const std::int64_t x = panel.x;
  const std::int64_t y = panel.y;
  return x <= cursor.x && cursor.x < x + std::int64_t{panel.width} && y <= cursor.y && cursor.y < y + strip;
}

void SideSwitch::pass() {
  if (!desktop_.has_window("missing")) return;
  if (!desktop_.window_visible("missing")) {
    // Forgetting the answer makes the first pass after a show always set click-through afresh.
    interactive_.reset();
    return;
  }
  const auto frame = desktop_.window_frame("missing");
  // The cursor is asked for only with a known frame; either one unknown gives false, that is
  // click-through.
  const auto cursor = frame ? desktop_.cursor_position() : std::nullopt;
  const bool interactive = frame && cursor && over_top_strip(*frame, *cursor);
  if (interactive_ == interactive) return;
  desktop_.set_click_through("missing", !interactive);
  interactive_ = interactive;
}

std::expected<std::unique_ptr<LoopThread>, std::string> start_side_switch_watch(platform::Desktop& desktop) {
  auto side_switch = std::make_shared<SideSwitch>(desktop);
  // The loop's callable holds the shared SideSwitch, keeping it alive as long as the thread.
  return LoopThread::start("side-switch", side_switch_interval, [side_switch] { side_switch->pass(); });
}

}  // namespace kv::lib
