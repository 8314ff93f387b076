// A scripted window list for tests: windows in stacking order (topmost first), each with its
// owner and state, and the foreground window. Thread-safe; counts the lists it handed out.
#pragma once

#include <algorithm>
#include <mutex>

#include "platform/window_list.hpp"

namespace kv::fake {

struct FakeWindow {
  platform::WindowId id = 0;
  u32 pid = 0;
  platform::WindowState state{.visible = true, .rect = platform::WindowRect{0, 0, 1920, 1080}};
};

class FakeWindowList final : public platform::WindowList {
 public:
  // Replaces every window, topmost first; a window that is not visible is not listed as shown.
  void set_windows(std::vector<FakeWindow> windows) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(windows);
  }
  void set_foreground(std::optional<platform::WindowId> id) {
    std::lock_guard lock(mutex_);
    foreground_ = id;
  }

  std::vector<platform::TopWindow> shown_windows() override {
    std::lock_guard lock(mutex_);
    ++lists_;
    std::vector<platform::TopWindow> out;
    for (const auto& w : windows_)
      if (w.state.visible) out.push_back({w.id, w.pid});
    return out;
  }
  std::optional<platform::TopWindow> foreground_window() override {
    std::lock_guard lock(mutex_);
    if (!foreground_) return std::nullopt;
    const auto* w = find(*foreground_);
    return platform::TopWindow{*foreground_, w ? w->pid : 0};
  }
  std::optional<platform::WindowState> window_state(platform::WindowId id) override {
    std::lock_guard lock(mutex_);
    const auto* w = find(id);
    if (!w) return std::nullopt;
    return w->state;
  }
  bool activate(platform::WindowId id) override {
    std::lock_guard lock(mutex_);
    activated_.push_back(id);
    return find(id) != nullptr;
  }

  int lists() const {
    std::lock_guard lock(mutex_);
    return lists_;
  }
  std::vector<platform::WindowId> activated() const {
    std::lock_guard lock(mutex_);
    return activated_;
  }

 private:
  const FakeWindow* find(platform::WindowId id) const {
    const auto it = std::ranges::find(windows_, id, &FakeWindow::id);
    return it == windows_.end() ? nullptr : &*it;
  }
  mutable std::mutex mutex_;
  std::vector<FakeWindow> windows_;
  std::optional<platform::WindowId> foreground_;
  std::vector<platform::WindowId> activated_;
  int lists_ = 0;
};

}  // namespace kv::fake
