#include "lib/app_config.hpp"

#include "base/data_dir.hpp"

namespace kv::lib {

namespace {

platform::WindowConfig main_window() {
  platform::WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Kestavo";
  w.width = 1120;
  w.height = 720;
  w.min_width = 880;
  w.min_height = 600;
  w.center = true;
  return w;
}

// The overlay and the two strips float above the game without frame, taskbar entry or shadow.
platform::WindowConfig floating_window(std::string label, std::string title, int width, int height, int x, int y) {
  platform::WindowConfig w;
  w.url = "index.html?view=" + label;
  w.label = std::move(label);
  w.title = std::move(title);
  w.width = width;
  w.height = height;
  w.x = x;
  w.y = y;
  w.visible = false;
  w.decorations = false;
  w.transparent = true;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.shadow = false;
  return w;
}

}  // namespace

AppConfig generated_context() {
  AppConfig c;
  c.product_name = std::string(product_name);
  c.version = std::string(app_version);
  c.identifier = app_identifier;
  c.package_name = std::string(package_name);
  c.package_description = std::string(package_description);
  c.package_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                     "icons/icon.ico"};

  auto overlay = floating_window("overlay", "Kestavo overlay", 1180, 760, 40, 50);
  overlay.min_width = 760;
  overlay.min_height = 480;
  // The side panel and the notice strip never take the focus and let clicks through, which a
  // window manager's frame would swallow: they place and stack themselves.
  auto missing = floating_window("missing", "Kestavo missing players", 340, 760, 14, 120);
  missing.focus = false;
  missing.resizable = false;
  missing.self_managed = true;
  auto toast = floating_window("toast", "Kestavo toast", 640, 92, 680, 20);
  toast.focus = false;
  toast.resizable = false;
  toast.self_managed = true;
  c.windows = {main_window(), std::move(overlay), std::move(missing), std::move(toast)};

  c.updater.endpoints = {std::string(site_origin) + "/updates/latest.json"};
  c.updater.pubkey = KVX_RELEASE_PUBKEY;
  return c;
}

const platform::WindowConfig* find_window(const AppConfig& config, std::string_view label) {
  for (const auto& w : config.windows)
    if (w.label == label) return &w;
  return nullptr;
}

}  // namespace kv::lib
