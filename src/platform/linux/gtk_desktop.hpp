// The desktop on Linux: GTK3 windows holding WebKitGTK 4.1 web views that share one web context,
// serve the interface from the kestavo:// scheme and talk to the core through a script message
// handler. Only main.cpp and the files of this folder include it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"

namespace kv::gtk {

struct DesktopOptions {
  // Web storage (local storage shared by the windows) lives here; empty: nothing is kept.
  std::filesystem::path storage_dir;
  std::filesystem::path cache_dir;
  // What the interface's version query answers.
  std::string app_version;
  // The interface files, by path with its leading "/".
  std::function<std::optional<std::string>(std::string_view path)> load_asset;
  std::function<std::vector<std::string>(std::string_view page)> script_hashes;
  // The program's icon as PNG bytes: every window's and the tray's.
  std::string_view icon_png;
};

// Settings for WebKit's processes, which read them from the environment they inherit: called
// first thing in main, before any other thread runs. Web content is painted on the CPU (its
// compositing stays accelerated): the views are small, and painting through GL (Mesa's software
// GL where there is no GPU) costs ~100 MiB more per shown transparent view.
void prepare_environment();

// GTK starts when `run` is called, so a start that only hands over to the first instance never
// opens the display.
std::unique_ptr<platform::Desktop> make_desktop(DesktopOptions options);

// The single-instance guard: a lock file and a Unix socket in dir (mode 0700), served on the
// main loop.
std::unique_ptr<platform::InstanceGuard> make_instance_guard(std::filesystem::path dir);

}  // namespace kv::gtk
