// Test builds only (KVX_TEST_HOOKS): the dispatcher and the event stream on a Unix socket in the
// data folder, so that a running program can be driven and watched from outside (`kvx call`,
// `kvx events`). The socket is mode 0600 and serves only peers of the same user.
//
// Protocol: one JSON line per request.
//   {"call": NAME, "args": ARGS, "window": LABEL}  ->  {"ok": REPLY} or {"error": TEXT}
//   {"events": true}                               ->  one line per event, for as long as the peer stays:
//                                                      {"event": NAME, "payload": PAYLOAD, "window": LABEL or ""}
// Besides the 43 commands, test calls: "__test_fatal" {"thread": "main" or "worker"},
// "__test_eval" {"window", "script"} (a function body; its awaited result), "__test_load"
// {"window", "address"}, "__test_windows" (native window ids by label), "__test_notice"
// {"notice", "seconds" (absent: without expiry)}, "__test_pad" (a virtual controller, driven on
// the thread "gamepad": {"attach": {"name", "vendor", "product"}}, {"button": NAME, "down": B},
// {"axis": NAME, "raw": N} or {"detach": true}), "__test_game" (the in-view and recording
// decisions as the watcher threads last made them: {"in_view": B, "recording": B}), "__test_emit"
// {"event", "payload", "window" (absent: every window)}, "__test_shot" {"window", "file" (an
// absolute PNG path)} -> {"width", "height"}, "__test_tray" ({"connected", "menu": labels with
// "-" for the separator}; with {"item": ID} chooses that menu item instead), "__test_read_focus_set"
// {"frame": PNG path} (the focus-set reader on that picture, to its end).
#pragma once

#include <filesystem>

namespace kv::lib {

class AppState;

inline constexpr const char* test_socket_name = "kvx-test.sock";

// Starts the hooks' thread ("test-hooks"); does nothing in other builds.
void start_test_hooks(AppState& app);

}  // namespace kv::lib
