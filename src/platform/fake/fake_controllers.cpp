/*
 * Feeds scripted controller events to the code under test from a queue the test fills. The test
 * controls push events stamped with the id of the controller connected last, and next_event pops
 * them in order while updating the connected list. A controller therefore appears in connected()
 * only once its connection event is taken. open() copies the present controllers into that list
 * unless a start error was given.
 */
#include "platform/fake/fake_controllers.hpp"

#include <algorithm>

namespace kv::fake {

using platform::ControllerEvent;
using Kind = ControllerEvent::Kind;

FakeControllers::FakeControllers(std::vector<platform::PadDevice> present, std::optional<std::string> open_error)
    : present_(std::move(present)), open_error_(std::move(open_error)) {
  for (auto& d : present_) {
    // Present controllers with id 0 get fresh ids and next_id_ moves past every id, so later
    // connect ids never clash; ids {0, 5, 0} become 1, 5, 6 with next_id_ 7.
    if (d.id == 0) d.id = next_id_;
    next_id_ = std::max(next_id_, d.id + 1);
    last_id_ = d.id;
  }
}

std::expected<void, std::string> FakeControllers::open() {
  std::lock_guard lock(mutex_);
  if (open_error_) return std::unexpected(*open_error_);
  opened_ = true;
  connected_ = present_;
  return {};
}

std::vector<platform::PadDevice> FakeControllers::connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

std::optional<ControllerEvent> FakeControllers::next_event() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  ControllerEvent e = std::move(queue_.front());
  queue_.pop_front();
  if (e.kind == Kind::connected) connected_.push_back(e.device);
  if (e.kind == Kind::disconnected) std::erase_if(connected_, [&](const auto& d) { return d.id == e.device.id; });
  return e;
}

std::expected<void, std::string> FakeControllers::drive_virtual(const platform::VirtualPadAction& action) {
  using A = platform::VirtualPadAction::Kind;
  switch (action.kind) {
    case A::attach: connect(action.name, action.vendor); break;
    case A::button: action.down ? press(action.button) : release(action.button); break;
    case A::axis:
      // Only the right stick's vertical axis is passed on; other axes are dropped without error.
      if (action.axis == platform::PadAxis::righty) right_y(platform::right_y_from_raw(action.raw));
      break;
    case A::detach: {
      std::uint32_t id = 0;
      {
        std::lock_guard lock(mutex_);
        // The id is read under the lock, which is released before disconnect locks again, since
        // std::mutex is not recursive.
        id = last_id_;
      }
      disconnect(id);
      break;
    }
  }
  return {};
}

std::uint32_t FakeControllers::connect(std::string name, std::uint16_t vendor) {
  std::lock_guard lock(mutex_);
  const std::uint32_t id = next_id_++;
  last_id_ = id;
  queue_.push_back({Kind::connected, {id, std::move(name), vendor, {}}, {}, 0});
  return id;
}

void FakeControllers::disconnect(std::uint32_t id) { push({Kind::disconnected, {id, {}, 0, {}}, {}, 0}); }

void FakeControllers::press(platform::PadButton button) { push({Kind::button_down, {}, button, 0}); }

void FakeControllers::release(platform::PadButton button) { push({Kind::button_up, {}, button, 0}); }

void FakeControllers::right_y(float value) { push({Kind::right_y, {}, {}, value}); }

void FakeControllers::push(ControllerEvent e) {
  std::lock_guard lock(mutex_);
  // Disconnections keep the id given; every other event is stamped with last_id_ when it is
  // pushed, not when it is taken.
  if (e.kind != Kind::disconnected) e.device.id = last_id_;
  queue_.push_back(std::move(e));
}

bool FakeControllers::drained() const {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

bool FakeControllers::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace kv::fake
