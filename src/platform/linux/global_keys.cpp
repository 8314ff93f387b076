#include "platform/linux/global_keys.hpp"

#include <X11/XKBlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kv::gtk {

namespace {

constexpr unsigned int real_modifiers = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// The modifier bits (Mod1-Mod5) a key such as Num_Lock is mapped to, 0 when it has none.
unsigned int modifier_of(Display* display, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(display, sym);
  if (code == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  unsigned int mask = 0;
  for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[modifier * map->max_keypermod + k] == code) mask |= 1u << modifier;
  XFreeModifiermap(map);
  return mask;
}

unsigned int lock_modifiers(Display* display) {
  return LockMask | modifier_of(display, XK_Num_Lock) | modifier_of(display, XK_Scroll_Lock);
}

}  // namespace

GlobalKeys::~GlobalKeys() {
  // After the display closed the grabs have ended with it.
  if (!display_ || !gdk_display_get_default()) return;
  for (const auto& shortcut : shortcuts_)
    for (const Grab& g : shortcut->grabs) XUngrabKey(display_, g.key, g.modifiers, root_);
  XFlush(display_);
  gdk_window_remove_filter(gdk_get_default_root_window(), &GlobalKeys::on_root_event, this);
  g_signal_handlers_disconnect_by_data(gdk_keymap_get_for_display(gdk_display_get_default()), this);
}

void GlobalKeys::start() {
  GdkDisplay* gdk_display = gdk_display_get_default();
  display_ = gdk_x11_display_get_xdisplay(gdk_display);
  root_ = DefaultRootWindow(display_);
  lock_modifiers_ = lock_modifiers(display_);
  // A held key then repeats its press alone, without a release before each.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(display_, True, &detectable);
  gdk_window_add_filter(gdk_get_default_root_window(), &GlobalKeys::on_root_event, this);
  g_signal_connect_swapped(gdk_keymap_get_for_display(gdk_display), "keys-changed",
                           G_CALLBACK(+[](GlobalKeys* self) { self->on_keys_changed(); }), this);
}

std::expected<void, std::string> GlobalKeys::add(std::string_view shortcut,
                                                 std::function<void(platform::KeyState)> handler) {
  if (!display_) start();
  // "Ctrl+Shift+F" -> "<Ctrl><Shift>F"
  std::string accelerator;
  std::string_view rest = shortcut;
  for (auto plus = rest.find('+'); plus != std::string_view::npos; plus = rest.find('+')) {
    accelerator += '<';
    accelerator += rest.substr(0, plus);
    accelerator += '>';
    rest.remove_prefix(plus + 1);
  }
  accelerator += rest;
  guint keyval = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers);
  if (keyval == 0) return std::unexpected("no key is named " + std::string(shortcut));
  gdk_keymap_map_virtual_modifiers(gdk_keymap_get_for_display(gdk_display_get_default()), &modifiers);

  auto added = std::make_unique<Shortcut>();
  added->handler = std::move(handler);
  added->keyval = keyval;
  added->modifiers = static_cast<unsigned int>(modifiers) & real_modifiers;
  if (!regrab(*added)) return std::unexpected(std::string("another program holds the keys"));
  shortcuts_.push_back(std::move(added));
  return {};
}

std::vector<GlobalKeys::Grab> GlobalKeys::wanted_grabs(const Shortcut& shortcut) const {
  std::vector<Grab> wanted;
  const KeyCode key = XKeysymToKeycode(display_, shortcut.keyval);
  if (key == 0) return wanted;
  // Every combination of the lock modifiers the shortcut does not name itself.
  const unsigned int locks = lock_modifiers_ & ~shortcut.modifiers;
  for (unsigned int lit = locks;; lit = (lit - 1) & locks) {
    wanted.push_back({key, shortcut.modifiers | lit});
    if (lit == 0) break;
  }
  return wanted;
}

bool GlobalKeys::regrab(Shortcut& shortcut) {
  const std::vector<Grab> wanted = wanted_grabs(shortcut);
  if (wanted.empty()) return false;
  const auto held = [](const std::vector<Grab>& grabs, const Grab& g) { return std::ranges::find(grabs, g) != grabs.end(); };
  std::vector<Grab> taking;
  for (const Grab& g : wanted)
    if (!held(shortcut.grabs, g)) taking.push_back(g);
  if (!taking.empty()) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_display);
    for (const Grab& g : taking) XGrabKey(display_, g.key, g.modifiers, root_, False, GrabModeAsync, GrabModeAsync);
    if (gdk_x11_display_error_trap_pop(gdk_display) != 0) {
      // Refused (BadAccess): give back what this pass took; ungrabbing a grab another client
      // holds does nothing.
      for (const Grab& g : taking) XUngrabKey(display_, g.key, g.modifiers, root_);
      XFlush(display_);
      return false;
    }
  }
  for (const Grab& g : shortcut.grabs)
    if (!held(wanted, g)) XUngrabKey(display_, g.key, g.modifiers, root_);
  XFlush(display_);
  shortcut.grabs = wanted;
  return true;
}

void GlobalKeys::on_keys_changed() {
  lock_modifiers_ = lock_modifiers(display_);
  for (auto& shortcut : shortcuts_) {
    if (!regrab(*shortcut))
      std::fprintf(stderr, "a shortcut's keys could not be taken again after the keyboard changed\n");
  }
}

// The server sends each repeat of a held key as one more press. Presses are spaced by the
// server's own times: a main loop that falls behind takes in a burst of repeats at once, long
// after the press, and they are still repeats.
void GlobalKeys::on_press(Shortcut& shortcut, guint32 time) {
  const guint32 since = time - std::exchange(shortcut.last_press, time);  // the clock wraps
  // A repeat comes while the key is held (a second without one means its release was lost), or,
  // where the server cannot hold back the releases of repeats, at the very time of a release.
  if (shortcut.held && since < 1000) return;
  shortcut.held = true;
  if (time != 0 && time == shortcut.released_at) return;
  shortcut.handler(platform::KeyState::pressed);
}

GdkFilterReturn GlobalKeys::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<GlobalKeys*>(data);
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event->xkey;
  const auto grabs_key = [&](const Shortcut& s) {
    return std::ranges::any_of(s.grabs, [&](const Grab& g) { return g.key == key.keycode; });
  };
  for (auto& shortcut : self->shortcuts_) {
    if (!grabs_key(*shortcut)) continue;
    if (event->type == KeyPress) {
      if ((key.state & real_modifiers & ~self->lock_modifiers_) != shortcut->modifiers) continue;
      self->on_press(*shortcut, static_cast<guint32>(key.time));
      return GDK_FILTER_REMOVE;
    }
    if (!shortcut->held) continue;
    shortcut->held = false;
    shortcut->released_at = static_cast<guint32>(key.time);
    shortcut->handler(platform::KeyState::released);
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace kv::gtk
