// The global shortcuts' key grabs on a real X server of the test's own: pressed through XTEST
// (xdotool) with lock keys lit or not, refused when another client holds the keys, and kept
// through keyboard changes, whether the key moved or not.
// gtest before Xlib, whose None and Bool macros would break its templates.
#include <gtest/gtest.h>

#include "platform/linux/global_keys.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/x_session.hpp"

namespace {

using kv::platform::KeyState;
using namespace std::chrono_literals;

class GlobalKeysX11 : public ::testing::Test {
 protected:
  // One server for the suite: GTK opens its display once per process.
  static void SetUpTestSuite() {
    session = new kvtest::XSession("1280x720x24", false);
    gtk_ready = session->ok() && gtk_init_check(nullptr, nullptr);
  }
  // GTK lets go of its display first: the server must not go while a client still talks to it.
  static void TearDownTestSuite() {
    if (gtk_ready) gdk_display_close(gdk_display_get_default());
    gtk_ready = false;
    delete session;
    session = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(gtk_ready);
    other = XOpenDisplay(session->display().c_str());
    ASSERT_NE(other, nullptr);
  }
  void TearDown() override {
    if (other) XCloseDisplay(other);
  }

  // Runs xdotool to its end, then lets the main loop take in what the server sent.
  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = kvtest::spawn(argv, "/dev/null");
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pump();
  }
  // Takes in every event the server has sent so far.
  static void pump() {
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  std::function<void(KeyState)> recorder() {
    return [this](KeyState s) { heard.push_back(s == KeyState::pressed ? 'p' : 'r'); };
  }
  // The next press and release of the shortcut, given time for the server's answer.
  bool heard_one_press() {
    const bool ok = kvtest::wait_for([&] { pump(); return heard == "pr"; }, 10s);
    heard.clear();
    return ok;
  }

  static inline kvtest::XSession* session = nullptr;
  static inline bool gtk_ready = false;
  Display* other = nullptr;
  kv::gtk::GlobalKeys keys;
  std::string heard;
};

TEST_F(GlobalKeysX11, TheShortcutSurvivesKeyboardChangesAndFollowsAMovedKey) {
  ASSERT_TRUE(keys.add("Ctrl+Shift+F", recorder()));
  // The first keys from XTEST on this server switch its keyboard device, and GDK hears of a new
  // keymap in which nothing moved.
  xdotool({"key", "ctrl+shift+f"});
  EXPECT_TRUE(heard_one_press());

  // F moves to a spare key code: the grab moves with it.
  const KeyCode old_code = XKeysymToKeycode(other, XK_f);
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(other, &min_code, &max_code);
  KeyCode spare = 0;
  for (int code = max_code; code >= min_code && !spare; --code) {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(other, static_cast<KeyCode>(code), 1, &per);
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && syms[i] == NoSymbol;
    XFree(syms);
    if (empty) spare = static_cast<KeyCode>(code);
  }
  ASSERT_NE(spare, 0);
  KeySym f_syms[2] = {XK_f, XK_F};
  KeySym none[2] = {NoSymbol, NoSymbol};
  XChangeKeyboardMapping(other, spare, 2, f_syms, 1);
  XChangeKeyboardMapping(other, old_code, 2, none, 1);
  XSync(other, False);
  EXPECT_TRUE(kvtest::wait_for([&] {
    pump();
    return XKeysymToKeycode(gdk_x11_display_get_xdisplay(gdk_display_get_default()), XK_f) == spare;
  }, 10s));
  xdotool({"key", "ctrl+shift+f"});
  EXPECT_TRUE(heard_one_press());
  // The key code F left is free again for other clients.
  XGrabKey(other, old_code, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  xdotool({"keydown", "ctrl+shift", "keydown", std::to_string(old_code), "keyup", std::to_string(old_code), "keyup", "ctrl+shift"});
  EXPECT_EQ(heard, "");
}

TEST_F(GlobalKeysX11, APressFiresOnceWhateverLockKeysAreLitAndOnlyForItsOwnModifiers) {
  ASSERT_TRUE(keys.add("Ctrl+Shift+F", recorder()));
  struct Case {
    std::vector<std::string> keys;
    const char* heard;
  };
  const std::vector<Case> cases = {
      {{"key", "ctrl+shift+f"}, "pr"},
      {{"key", "ctrl+f"}, ""},
      {{"key", "ctrl+shift+alt+f"}, ""},
      {{"key", "Caps_Lock", "ctrl+shift+f", "Caps_Lock"}, "pr"},
      {{"key", "Num_Lock", "ctrl+shift+f", "Num_Lock"}, "pr"},
      {{"key", "Num_Lock", "Caps_Lock", "ctrl+shift+f", "Caps_Lock", "Num_Lock"}, "pr"},
  };
  for (const auto& c : cases) {
    xdotool(c.keys);
    if (*c.heard) EXPECT_TRUE(kvtest::wait_for([&] { pump(); return heard == c.heard; }, 10s)) << c.keys[1];
    else EXPECT_EQ(heard, "") << c.keys[1];
    heard.clear();
  }
}

TEST_F(GlobalKeysX11, AHeldKeyPressesOnceEvenWhenTheMainLoopFallsBehind) {
  ASSERT_TRUE(keys.add("Ctrl+Shift+F", recorder()));
  xdotool({"keydown", "ctrl+shift+f"});
  EXPECT_TRUE(kvtest::wait_for([&] { pump(); return heard == "p"; }, 10s));
  // A loaded machine can keep the main loop away for more than a second while the server goes on
  // repeating the key; the repeats then arrive in one burst, long after the press.
  std::this_thread::sleep_for(1500ms);
  pump();
  EXPECT_EQ(heard, "p") << "the repeats of a held key are not presses";
  xdotool({"keyup", "ctrl+shift+f"});
  EXPECT_TRUE(kvtest::wait_for([&] { pump(); return heard == "pr"; }, 10s));
}

TEST_F(GlobalKeysX11, KeysAnotherClientHoldsAreRefusedAndLeftToIt) {
  const KeyCode g = XKeysymToKeycode(other, XK_g);
  XGrabKey(other, g, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  const auto added = keys.add("Ctrl+Shift+G", recorder());
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "another program holds the keys");
  EXPECT_FALSE(keys.add("Ctrl+Shift+NoSuchKey", recorder()));

  // The other client's grab still hears the key; this program does not.
  XSelectInput(other, DefaultRootWindow(other), KeyPressMask);
  xdotool({"key", "ctrl+shift+g"});
  EXPECT_TRUE(kvtest::wait_for([&] {
    while (XPending(other)) {
      XEvent e;
      XNextEvent(other, &e);
      if (e.type == KeyPress && e.xkey.keycode == g) return true;
    }
    return false;
  }, 10s));
  EXPECT_EQ(heard, "");
}

}  // namespace
