// The browser extension's manifest, compiled in from data/extension/manifest.json (generated
// source); the program reads only its version.
#pragma once

#include <string_view>

namespace kv::bridge {

std::string_view embedded_extension_manifest();

}  // namespace kv::bridge
