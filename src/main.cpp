// Kestavo's process entry: makes the Linux desktop and the single-instance guard and hands them
// to the core.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/data_dir.hpp"
#include "base/fatal.hpp"
#include "base/program_file.hpp"
#include "lib/app_config.hpp"
#include "lib/app_icon.hpp"
#include "lib/startup.hpp"
#include "platform/linux/gtk_desktop.hpp"
#include "platform/sdl/sdl_controllers.hpp"
#include "platform/linux/x11/window_capture.hpp"
#include "platform/linux/x11/window_list.hpp"
#include "platform/tesseract/tesseract_ocr.hpp"
#include "scan/ocr.hpp"
#include "updates/installer.hpp"
#include "web_assets/web_assets.hpp"

namespace {

std::filesystem::path cache_dir() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg) / kv::app_identifier;
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
    return std::filesystem::path(home) / ".cache" / kv::app_identifier;
  return {};
}

// The guard lives in the session's runtime folder, else beside the data, else in a folder of
// this user's own under /tmp.
std::filesystem::path instance_dir(const std::filesystem::path& data_dir) {
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/')
    return std::filesystem::path(run) / kv::app_identifier;
  if (!data_dir.empty()) return data_dir;
  return std::filesystem::path("/tmp") / (std::string(kv::app_identifier) + "-" + std::to_string(::getuid()));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Answered before anything is touched (display, instance guard, data folder): an update runs a
  // new program this way to prove it starts here.
  if (std::ranges::find(args, "--version") != args.end()) {
    std::printf("%.*s\n", static_cast<int>(kv::lib::app_version.size()), kv::lib::app_version.data());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // Until the windows exist, a start that fails says why on the standard error stream too.
  kv::report_fatal_errors_on_stderr(true);
  kv::platform::ensure_openmp_single_thread();
  kv::gtk::prepare_environment();
  kv::install_fatal_handlers();
  kv::updates::reap_inherited_children();
  kv::note_program_file();
  // Start-up ends with "Failed to setup app" when there is no data folder; until then the web
  // views simply keep nothing.
  const auto data_dir = kv::resolve_data_dir();
  const std::filesystem::path data = data_dir ? *data_dir : std::filesystem::path();

  kv::gtk::DesktopOptions options;
  options.storage_dir = data;
  options.cache_dir = data.empty() ? std::filesystem::path() : cache_dir();
  options.app_version = std::string(kv::lib::app_version);
  options.load_asset = kv::web_assets::load_embedded_asset;
  options.icon_png = kv::lib::app_icon_png();
  options.script_hashes = kv::web_assets::embedded_csp_hashes;
  auto desktop = kv::gtk::make_desktop(std::move(options));
  auto instance = kv::gtk::make_instance_guard(instance_dir(data));
  auto controllers = kv::sdl::make_sdl_controllers();

  // OCR engines start when a thread first reads; none is started here.
  kv::scan::install_ocr_engines(kv::scan::OcrEngines::make(kv::platform::make_tesseract_backend()));

  kv::platform::use_window_list(&kv::x11::x11_window_list());
  kv::platform::use_window_capture(&kv::x11::x11_window_capture());
  kv::platform::Platform platform{*desktop, *instance, controllers.get()};
  const int code = kv::lib::run(platform, args);
  // Threads may still run; nothing is left to save, so the process ends here without unwinding.
  std::_Exit(code);
}
