// Where the program keeps its files: $XDG_DATA_HOME/app.kestavo, else ~/.local/share/app.kestavo.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kv {

inline constexpr const char* app_identifier = "app.kestavo";

// The data folder from the environment; does not create it.
std::expected<std::filesystem::path, std::string> resolve_data_dir();

}  // namespace kv
