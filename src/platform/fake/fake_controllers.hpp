// Scripted controllers for tests: the test queues events (connections, buttons, the stick) and
// the controller thread takes them in order; a controller joins or leaves the list as its
// connection event is taken, as with the real library. Thread-safe.
#pragma once

#include <deque>
#include <mutex>

#include "platform/controllers.hpp"

namespace kv::fake {

class FakeControllers : public platform::ControllerEvents {
 public:
  // Controllers connected before the library starts, and its start error (none: it starts).
  explicit FakeControllers(std::vector<platform::PadDevice> present = {},
                           std::optional<std::string> open_error = std::nullopt);

  std::expected<void, std::string> open() override;
  std::vector<platform::PadDevice> connected() const override;
  std::optional<platform::ControllerEvent> next_event() override;
  std::expected<void, std::string> drive_virtual(const platform::VirtualPadAction& action) override;

  // --- Test controls. Events carry the id of the controller connected last unless given one.

  // Queues a connection; answers the new controller's id.
  std::uint32_t connect(std::string name, std::uint16_t vendor);
  void disconnect(std::uint32_t id);
  void press(platform::PadButton button);
  void release(platform::PadButton button);
  void right_y(float value);
  // Whether every queued event has been taken.
  bool drained() const;
  bool opened() const;

 private:
  void push(platform::ControllerEvent e);

  mutable std::mutex mutex_;
  std::vector<platform::PadDevice> present_;
  std::optional<std::string> open_error_;
  bool opened_ = false;
  std::vector<platform::PadDevice> connected_;
  std::deque<platform::ControllerEvent> queue_;
  std::uint32_t next_id_ = 1;
  std::uint32_t last_id_ = 0;
};

}  // namespace kv::fake
