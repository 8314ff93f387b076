/*
 * Runs a watch::Watch against a scenario read from JSON, on a test clock, and returns one JSON
 * line per thing the watch did or was answered. The Simulation is the watch's host: sleeping and
 * waiting for a request move the test clock instead of blocking, and on the way they apply the
 * scenario's steps as their times come and give up requests older than the time limit. Steps
 * change the game session, the recorder, the fake capture window, its fill and streaming, and open
 * failures; a request step asks the shared slots for a frame, and its answer, drop or timeout is
 * printed. Parsing refuses unknown members and steps out of time order.
 */
#include "platform/fake/watch_sim.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <list>

#include "base/clock.hpp"
#include "json/json.hpp"
#include "platform/fake/fake_capture.hpp"
#include "watch/watch.hpp"

namespace kv::fake {

namespace {

using namespace std::chrono_literals;

// Upper bound for a scenario's "until", in milliseconds.
constexpr u64 longest_run_ms = 3'600'000;
constexpr auto frame_period = 10ms;
// A request not answered within this time is printed as a null answer and forgotten.
constexpr auto request_limit = 400ms;

struct Step {
  u64 at = 0;
  // Each optional member left empty means the step leaves that part of the state as it was.
  std::optional<GameSession> session;
  std::optional<bool> recorder;
  // Two levels: absent leaves the window alone, an empty inner value closes it, a size opens or
  // resizes it.
  std::optional<std::optional<platform::PictureSize>> window;
  std::optional<std::string> open;
  std::optional<bool> frames;
  std::optional<u8> fill;
  bool request = false;
};

struct Scenario {
  u64 until = 0;
  u32 watch_ms = 100;
  bool continuous = true;
  std::vector<Step> steps;
};

// Matches the name against the names of the listed sessions; any other name fails parsing.
GameSession session_named(const std::string& name) {
  for (const auto s : {GameSession::closed, GameSession::unknown, GameSession::main_menu, GameSession::ut_selected,
                       GameSession::other_mode, GameSession::in_ultimate_team, GameSession::in_match})
    if (game_session_name(s) == name) return s;
  json::fail("unknown game session \"" + name + "\"");
}

void refuse_unknown_members(const json::Value& v, std::initializer_list<std::string_view> known) {
  for (const auto& [name, _] : v.items())
    if (std::ranges::find(known, name) == known.end()) json::fail("unknown member \"" + name + "\"");
}

void get(const json::Value& v, Step& step) {
  const json::ObjectIn in(v);
  refuse_unknown_members(v, {"at", "session", "recorder", "window", "open", "frames", "fill", "request"});
  in.required("at", step.at);
  if (const auto* s = in.find("session")) {
    json::within("session", [&] {
      std::string name;
      json::get(*s, name);
      step.session = session_named(name);
    });
  }
  in.optional("recorder", step.recorder);
  if (const auto* w = in.find("window")) {
    json::within("window", [&] {
      // A JSON null closes the game window.
      if (w->is_null()) {
        step.window = std::optional<platform::PictureSize>();
        return;
      }
      std::vector<u32> size;
      json::get(*w, size);
      if (size.size() != 2 || size[0] == 0 || size[1] == 0 || size[0] > 16384 || size[1] > 16384)
        json::fail("expected [W,H] of 1 to 16384 each, or null");
      step.window = platform::PictureSize{size[0], size[1]};
    });
  }
  if (const auto* o = in.find("open")) {
    json::within("open", [&] {
      std::string text;
      json::get(*o, text);
      // "ok" clears the open failure; any other text becomes the failure; an empty text is
      // refused.
      if (text.empty()) json::fail("expected \"ok\" or an error text");
      step.open = text;
    });
  }
  in.optional("frames", step.frames);
  if (const auto* f = in.find("fill")) json::within("fill", [&] { json::get(*f, step.fill.emplace()); });
  if (const auto* r = in.find("request")) {
    json::within("request", [&] {
      // Only a literal true is accepted; leaving the member out is how a step asks for nothing.
      if (!r->is_boolean() || !r->get<bool>()) json::fail("expected true");
      step.request = true;
    });
  }
}

void get(const json::Value& v, Scenario& scenario) {
  const json::ObjectIn in(v);
  refuse_unknown_members(v, {"until", "watch_ms", "continuous", "steps"});
  in.required("until", scenario.until);
  in.optional("watch_ms", scenario.watch_ms);
  in.optional("continuous", scenario.continuous);
  in.optional("steps", scenario.steps);
  if (scenario.until > longest_run_ms) json::fail("until: at most " + std::to_string(longest_run_ms));
  if (scenario.watch_ms == 0 || scenario.watch_ms > 60'000) json::fail("watch_ms: expected 1 to 60000");
  // Equal times are allowed; the steps then apply in file order.
  for (std::size_t i = 1; i < scenario.steps.size(); ++i)
    if (scenario.steps[i].at < scenario.steps[i - 1].at) json::fail("steps: not in order of time");
}

class Simulation final : public watch::WatchHost {
 public:
  // clock_ is declared before origin_, so it already exists when origin_ reads mono_now().
  explicit Simulation(Scenario scenario) : scenario_(std::move(scenario)), origin_(mono_now()) {}

  std::vector<std::string> run() {
    // Steps due at time 0 take effect before the watch is built.
    apply_due_steps();
    {
      // The watch lives in its own scope, so anything it prints while being destroyed is in lines_
      // before they are moved out.
      watch::Watch watch(*this, capture_, slots_);
      // Every pass sleeps or waits, except one pass per request; the bound is a safety net only.
      for (u64 passes = 0; at() < scenario_.until && passes < 100'000'000; ++passes) {
        watch.pass();
        collect_answers();
      }
    }
    return std::move(lines_);
  }

  watch::WatchSpeed speed() override { return {scenario_.continuous, scenario_.watch_ms}; }
  GameSession session() override { return session_; }
  bool recording_active() override { return recorder_; }
  std::optional<platform::WindowId> game_window() override {
    // The game window exists only while a size is set.
    return window_size_ ? std::optional<platform::WindowId>(window_id_) : std::nullopt;
  }
  void log(std::string_view line) override { print("log", [&](json::Writer& w) { w.string(line); }); }

  void sleep(MonoClock::duration d) override {
    print("sleep", [&](json::Writer& w) { w.integer(std::chrono::duration_cast<Millis>(d).count()); });
    advance(d, false);
  }
  void wait_for_request(MonoClock::duration d) override {
    // A wake already pending ends the wait at once, without moving the clock.
    if (slots_.take_wake()) return;
    advance(d, true);
  }
  void opened(const std::expected<void, std::string>& result) override {
    print("open", [&](json::Writer& w) { w.string(result ? std::string("ok") : result.error()); });
  }
  void look_made(const scan::WatchLook& look) override {
    print("look", [&](json::Writer& w) { w.integer(look.fingerprint[0]); });
  }
  void slot_emptied() override {
    print("slot", [](json::Writer& w) { w.string("empty"); });
  }

 private:
  struct Waiting {
    u64 asked_at;
    watch::ReplyReceiver receiver;
  };

  u64 at() const { return static_cast<u64>(std::chrono::duration_cast<Millis>(mono_now() - origin_).count()); }

  template <class F>
  void print(std::string_view name, F&& value) {
    std::string line;
    json::Writer w(line);
    w.begin_object();
    w.key("at");
    w.integer(at());
    w.key(name);
    value(w);
    w.end_object();
    lines_.push_back(std::move(line));
  }

  void answer(const std::optional<watch::FrameAnswer>& a) {
    print("answer", [&](json::Writer& w) {
      // Prints null for no answer (dropped, timed out or refused), the error text for a failed
      // frame, or the frame's size and the grey of its first pixel.
      if (!a) return w.null();
      if (!*a) return w.string(a->error());
      const auto& f = **a;
      const u8 grey = f.pixels.size() >= 3 ? scan::grey_value(f.pixels[0], f.pixels[1], f.pixels[2]) : 0;
      w.string("frame " + std::to_string(f.width) + "x" + std::to_string(f.height) + " " + std::to_string(grey));
    });
  }

  // Answers that came, and requesters whose place a later request took.
  void collect_answers() {
    // Answered and dropped requesters are printed and removed; the others keep waiting.
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (auto a = it->receiver.try_take()) {
        answer(a);
      } else if (it->receiver.dropped()) {
        answer(std::nullopt);
      } else {
        ++it;
        continue;
      }
      it = waiting_.erase(it);
    }
  }

  // Moves the clock on by d, through every step and request time limit on the way; a wait for a
  // request ends when one comes.
  void advance(MonoClock::duration d, bool until_request) {
    // Stops at the earliest of the end, the next step's time and each pending request's deadline:
    // sleeping 100 ms from 0 with a step at 30 stops at 30, then at 100.
    const u64 end = at() + static_cast<u64>(std::chrono::duration_cast<Millis>(d).count());
    for (;;) {
      u64 next = end;
      if (next_step_ < scenario_.steps.size()) next = std::min(next, scenario_.steps[next_step_].at);
      for (const auto& w : waiting_) next = std::min(next, w.asked_at + request_limit.count());
      // The clock only moves forward; a stop already reached applies what is due without
      // advancing.
      if (next > at()) clock_.advance(Millis(next - at()));
      apply_due_steps();
      give_up_waiting();
      // The wake is checked after the steps, so a request step during the wait ends it.
      if (until_request && slots_.take_wake()) return;
      if (at() >= end) return;
    }
  }

  void give_up_waiting() {
    std::erase_if(waiting_, [&](Waiting& w) {
      if (at() < w.asked_at + request_limit.count()) return false;
      answer(std::nullopt);
      return true;
    });
  }

  void apply_due_steps() {
    // Applies every step whose time has come, in order, including several with the same time.
    while (next_step_ < scenario_.steps.size() && scenario_.steps[next_step_].at <= at()) {
      apply(scenario_.steps[next_step_++]);
    }
  }

  void apply(const Step& step) {
    if (step.session) session_ = *step.session;
    if (step.recorder) recorder_ = *step.recorder;
    if (step.open) capture_.fail_opens(*step.open == "ok" ? std::nullopt : step.open);
    if (step.frames) frames_ = *step.frames;
    if (step.fill) fill_ = *step.fill;
    if (step.window) {
      // A window that appears anew gets a fresh id; resizing an open window keeps its id.
      if (*step.window && !window_size_) ++window_id_;
      if (!*step.window && window_size_) capture_.remove_window(window_id_);
      window_size_ = *step.window;
    }
    // The open window is set again after every step, so a change of fill or streaming reaches a
    // window already open.
    if (window_size_) {
      FakeCaptureWindow w;
      w.size = *window_size_;
      w.fill = fill_;
      w.frame_grid = frame_period;
      w.streaming = frames_;
      capture_.set_window(window_id_, std::move(w));
    }
    if (step.request) {
      // When the slots give no receiver, the refusal is printed as a null answer at once.
      if (auto receiver = slots_.request()) {
        waiting_.push_back({at(), std::move(*receiver)});
        // Collects at once in case the request was answered while it was made.
        collect_answers();
      } else {
        answer(std::nullopt);
      }
    }
  }

  Scenario scenario_;
  TestClock clock_;
  MonoTime origin_;
  FakeWindowCapture capture_;
  watch::WatchSlots slots_;
  std::vector<std::string> lines_;
  std::size_t next_step_ = 0;
  std::list<Waiting> waiting_;

  GameSession session_ = GameSession::closed;
  bool recorder_ = false;
  std::optional<platform::PictureSize> window_size_;
  platform::WindowId window_id_ = 0;
  bool frames_ = false;
  u8 fill_ = 0;
};

}  // namespace

// A scenario that fails to parse returns the parser's error; otherwise the printed lines, in
// order.
std::expected<std::vector<std::string>, std::string> run_watch_scenario(std::string_view scenario_json) {
  auto scenario = json::read_text<Scenario>(scenario_json);
  if (!scenario) return std::unexpected(scenario.error());
  return Simulation(std::move(*scenario)).run();
}

}  // namespace kv::fake
