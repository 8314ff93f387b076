/*
 * Same scheme as the capture backend: window_list returns one forwarding object whose every call
 * reads the installed pointer, so references taken before installing see the new backend. Without
 * one, no window is shown, none has the focus, no state is known and activation fails.
 */
#include "platform/window_list.hpp"

#include <atomic>

namespace kv::platform {

namespace {

class NoWindows final : public WindowList {
 public:
  std::vector<TopWindow> shown_windows() override { return {}; }
  std::optional<TopWindow> foreground_window() override { return std::nullopt; }
  std::optional<WindowState> window_state(WindowId) override { return std::nullopt; }
  bool activate(WindowId) override { return false; }
};

NoWindows no_windows;
std::atomic<WindowList*> installed{nullptr};

// Forwards to the installed backend, so that readers may keep the reference.
class Installed final : public WindowList {
 public:
  std::vector<TopWindow> shown_windows() override { return backend().shown_windows(); }
  std::optional<TopWindow> foreground_window() override { return backend().foreground_window(); }
  std::optional<WindowState> window_state(WindowId id) override { return backend().window_state(id); }
  bool activate(WindowId id) override { return backend().activate(id); }

 private:
  static WindowList& backend() {
    // Acquire matches the release store in use_window_list; a null pointer means no_windows.
    WindowList* b = installed.load(std::memory_order_acquire);
    return b ? *b : no_windows;
  }
};

Installed forwarding;

}  // namespace

WindowList& window_list() { return forwarding; }

void use_window_list(WindowList* backend) { installed.store(backend, std::memory_order_release); }

}  // namespace kv::platform
