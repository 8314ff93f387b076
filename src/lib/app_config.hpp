// The application configuration: the fixed description of the program that the desktop needs
// before its event loop starts (product, version, identifier, the four windows, the updater's
// settings). Built once per run from constants, read-only afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"

namespace kv::lib {

inline constexpr std::string_view product_name = "Kestavo";
// Defined by the version object linked into each program (lib/version.cpp).
extern const std::string_view app_version;
inline constexpr std::string_view package_name = "kestavo";
inline constexpr std::string_view package_description = "Launcher + overlay for EA SPORTS FC 27";
inline constexpr std::string_view autostart_switch = "--autostart";
// The product's web site: its pages open in the user's browser, and updates come from it.
inline constexpr std::string_view site_origin = "https://kestavo.app";

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // minisign public key file, base64: the build's KVX_RELEASE_PUBKEY
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string package_description;
  std::vector<std::string> package_icons;
  // In creation order: main, overlay, missing, toast.
  std::vector<platform::WindowConfig> windows;
  UpdaterConfig updater;
};

// Builds the configuration. Cannot fail.
AppConfig generated_context();

// The configuration of one window by label, or null.
const platform::WindowConfig* find_window(const AppConfig& config, std::string_view label);

}  // namespace kv::lib
