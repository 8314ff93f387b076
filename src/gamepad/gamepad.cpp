/*
 * Connects the gamepad thread to the main thread. GamepadThread::start creates the handle, moves
 * the output into it and spawns "gamepad", whose body opens the controllers and runs PadMachine
 * rounds until stop_ is set, then answers every queued virtual action. Decisions reach the main
 * thread through post_pad_event, which copies the deps and the event into a posted task that calls
 * dispatch_pad_event. drive_virtual queues actions under mutex_, the thread drains them at the top
 * of each round, and once closed_ is set later calls are answered at once.
 */
#include "gamepad/gamepad.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/tracking_log.hpp"

namespace kv::gamepad {

namespace {

// The visible overlay that Nav and Scroll act in; they never show a hidden one.
bool overlay_shown(const GamepadDeps& deps) {
  // A missing overlay window is never asked whether it is visible, because the && stops first.
  return deps.desktop.has_window("overlay") && deps.desktop.window_visible("overlay");
}

std::string scroll_json(f32 value) {
  // NaN and the infinities have no JSON form, so they go out as null.
  if (!std::isfinite(value)) return "null";
  std::string out;
  json::append_float(out, value);
  return out;
}

}  // namespace

bool game_in_match(const GameSessionView& session) { return session.game_session() == GameSession::in_match; }

void dispatch_pad_event(const GamepadDeps& deps, const PadEvent& event) {
  switch (event.kind) {
    case PadEvent::Kind::ToggleOverlay:
      // The toggles are ignored while a match is on; Nav and Scroll depend only on the overlay
      // being shown.
      if (!game_in_match(deps.session)) deps.windows.toggle_overlay();
      break;
    case PadEvent::Kind::ToggleMissing:
      if (!game_in_match(deps.session)) deps.windows.toggle_missing_window();
      break;
    case PadEvent::Kind::Nav: {
      if (!overlay_shown(deps)) break;
      deps.windows.activate_overlay_from_pad();
      std::string action;
      // The action text goes out as a quoted, escaped JSON string literal.
      json::append_string(action, event.action);
      deps.app.emit("pad", std::move(action));
      break;
    }
    case PadEvent::Kind::Scroll:
      if (!overlay_shown(deps)) break;
      deps.windows.activate_overlay_from_pad();
      deps.app.emit("pad-scroll", scroll_json(event.value));
      break;
    case PadEvent::Kind::ControllerChanged:
      deps.app.emit("controller", controller_json(current_controller()));
      break;
  }
}

// Captures by value. deps holds references that must outlive the task, and event.action views
// static text, so the copy stays valid when the main thread runs it.
void post_pad_event(const GamepadDeps& deps, const PadEvent& event) {
  (void)deps.app.post_main([deps, event] { dispatch_pad_event(deps, event); });
}

std::expected<std::unique_ptr<GamepadThread>, std::string> GamepadThread::start(platform::ControllerEvents& controllers,
                                                                                std::unique_ptr<PadOutput> out) {
  // Uses new rather than make_unique because the constructor is private.
  std::unique_ptr<GamepadThread> handle(new GamepadThread());
  handle->out_ = std::move(out);
  // The thread uses a raw pointer to the handle and a reference to controllers. The destructor
  // joins before the handle is freed, and controllers must outlive the thread.
  auto thread = spawn_thread("gamepad", [self = handle.get(), &controllers] {
    self->run(controllers, *self->out_);
    self->close_actions();
  });
  // When the spawn fails, the handle is destroyed here with no joinable thread.
  if (!thread) return std::unexpected(thread.error());
  handle->thread_ = std::move(*thread);
  return handle;
}

GamepadThread::~GamepadThread() {
  // stop_ is read once per round, so the join waits for at most the rest of the current round.
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void GamepadThread::run(platform::ControllerEvents& controllers, PadOutput& out) {
  // On failure run returns without a machine, and close_actions still runs after it, so queued
  // actions are answered.
  if (auto opened = controllers.open(); !opened) {
    std::fprintf(stderr, "gamepad: failed to initialise %s\n", opened.error().c_str());
    return;
  }
  PadMachine machine(controllers, out, stored_controller());
  machine.start();
  // Rounds keep a fixed 30 ms beat: the time a round takes does not push the next one back.
  MonoTime next = mono_now();
  while (!stop_.load()) {
    run_actions(controllers);
    machine.take_events();
    machine.hold_and_scroll();
    const MonoTime now = mono_now();
    // Example: next = 0 and a round ends at 10 ms, so next becomes 30 and the thread sleeps 20. If
    // a slow round ends at 45 after next 30, next becomes 60 and it sleeps 15. If next + 30
    // already lies before now, next resets to now and it sleeps 0, dropping missed beats instead
    // of catching up.
    next = std::max(next + pad_round, now);
    mono_sleep(next - now);
  }
}

// The future is taken before the promise moves into the queue.
std::future<std::expected<void, std::string>> GamepadThread::drive_virtual(platform::VirtualPadAction action) {
  Pending pending{std::move(action), {}};
  auto answer = pending.done.get_future();
  std::lock_guard lock(mutex_);
  // The check and the push hold the same lock as close_actions, so each action is either refused
  // here or queued and later answered by run_actions or close_actions.
  if (closed_) pending.done.set_value(std::unexpected(std::string("gamepad_stopped")));
  else actions_.push_back(std::move(pending));
  return answer;
}

void GamepadThread::run_actions(platform::ControllerEvents& controllers) {
  std::deque<Pending> actions;
  {
    std::lock_guard lock(mutex_);
    // Swapping the queue out lets the actions run without the lock, so drive_virtual never waits
    // on a controller call.
    actions.swap(actions_);
  }
  for (auto& a : actions) a.done.set_value(controllers.drive_virtual(a.action));
}

void GamepadThread::close_actions() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& a : actions_) a.done.set_value(std::unexpected(std::string("gamepad_stopped")));
  actions_.clear();
}

namespace {

// Log lines to tracking.log, events to the main thread's dispatch.
class AppPadOutput final : public PadOutput {
 public:
  // Holds a copy of deps, whose references must outlive the thread.
  explicit AppPadOutput(GamepadDeps deps) : deps_(deps) {}
  void log(std::string_view line) override { append_tracking_log(deps_.app.data_dir(), line); }
  void post(const PadEvent& event) override { post_pad_event(deps_, event); }

 private:
  GamepadDeps deps_;
};

}  // namespace

// The program's output: the machine's log lines go to tracking.log and its events are posted to
// the main thread.
std::expected<std::unique_ptr<GamepadThread>, std::string> gamepad_thread(GamepadDeps deps,
                                                                          platform::ControllerEvents& controllers) {
  return GamepadThread::start(controllers, std::make_unique<AppPadOutput>(deps));
}

}  // namespace kv::gamepad
