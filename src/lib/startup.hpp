// The program's road from process entry to a running event loop, and the start-up step that
// brings every subsystem up in one fixed order on the main thread.
//
// Threads started here: the context thread (8 MiB stack) that builds the configuration, joined
// before the loop starts; then, as their subsystems are built, the URL-protocol thread, the
// bridge and the seven long-lived threads. Start-up skips a step whose subsystem is not in this
// build and says so in tracking.log.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "lib/app_config.hpp"
#include "platform/desktop.hpp"

namespace kv::lib {

// The process entry: installs the fatal-error handler, hands a second start over to the first
// instance (exit code 0), builds the configuration, and runs the event loop with `setup_app` as
// its first task. Returns the exit code.
int run(platform::Platform& platform, std::vector<std::string> args);

// The start-up step; an error is fatal ("Failed to setup app: ..."). Without controllers (tests
// that drive none) the thread "gamepad" is not started.
std::expected<void, std::string> setup_app(platform::Desktop& desktop, AppConfig config,
                                           std::span<const std::string> args,
                                           platform::ControllerEvents* controllers = nullptr);

class AppState;

// The saves of an orderly exit (tray quit, termination signal, before an update installs):
// snapshot.json when the club record has unsaved changes, ui.json when the preferences changed
// since they were read or last written. Main thread.
void save_before_exit(AppState& app);

// Whether the command line holds the exact, whole argument "--autostart".
bool started_hidden(std::span<const std::string> args);

// A second start of the program: shows the main window; the arguments are not interpreted.
void on_second_instance(platform::Desktop& desktop, const std::vector<std::string>& args, const std::string& cwd);

// Un-minimises, shows and focuses the window "main" when it exists.
void show_main_window(platform::Desktop& desktop);

}  // namespace kv::lib
