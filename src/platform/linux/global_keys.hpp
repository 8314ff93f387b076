// Global shortcuts on X11: passive key grabs on the root window, heard through a GDK filter on the
// main thread.
//
// A grab is taken for the shortcut's modifiers with every combination of the lock modifiers
// (Caps Lock, Num Lock, Scroll Lock), so a lit lock key does not disable it. When the keyboard map
// changes — the X server also says so the first time keys come from another keyboard device, such as
// a second keyboard or XTEST —, only grabs whose key or lock modifiers really moved are changed,
// and the new grab is taken before the old is released: a shortcut pressed during the change is
// never lost to the focused window.
#pragma once

#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"

namespace kv::gtk {

class GlobalKeys {
 public:
  GlobalKeys() = default;
  ~GlobalKeys();
  GlobalKeys(const GlobalKeys&) = delete;
  GlobalKeys& operator=(const GlobalKeys&) = delete;

  // "Ctrl+Shift+F": modifiers and a key, compared whole. An error when the text names no key or
  // another program holds the keys. Main thread.
  std::expected<void, std::string> add(std::string_view shortcut, std::function<void(platform::KeyState)> handler);

 private:
  struct Grab {
    KeyCode key = 0;
    unsigned int modifiers = 0;
    bool operator==(const Grab&) const = default;
  };
  struct Shortcut {
    std::function<void(platform::KeyState)> handler;
    guint keyval = 0;
    unsigned int modifiers = 0;  // X modifier bits, lock modifiers excluded
    std::vector<Grab> grabs;     // held now
    bool held = false;
    guint32 last_press = 0;   // server time of the last press or repeat
    guint32 released_at = 0;  // server time of the last release
  };

  void start();
  std::vector<Grab> wanted_grabs(const Shortcut& shortcut) const;
  // Takes what is wanted and not held, then releases what is held and not wanted. False when the
  // server refused a grab (another program holds it); what was already held is kept.
  bool regrab(Shortcut& shortcut);
  void on_keys_changed();
  void on_press(Shortcut& shortcut, guint32 time);
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self);

  Display* display_ = nullptr;
  Window root_ = 0;
  unsigned int lock_modifiers_ = 0;  // Caps, Num and Scroll Lock as X modifier bits
  std::vector<std::unique_ptr<Shortcut>> shortcuts_;
};

}  // namespace kv::gtk
