// The web views' console lines at level error in a whole-program test's log
// ("SOURCE:LINE:COLUMN: CONSOLE JS ERROR ..."), uncaught exceptions included.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace kvtest {

inline std::vector<std::string> console_errors(const std::filesystem::path& log_file) {
  std::vector<std::string> found;
  std::istringstream log(slurp(log_file));
  for (std::string line; std::getline(log, line);) {
    const auto at = line.find("CONSOLE ");
    if (at == std::string::npos) continue;
    const auto level = line.find(' ', at + 8);
    if (level != std::string::npos && line.compare(level + 1, 6, "ERROR ") == 0) found.push_back(line);
  }
  return found;
}

}  // namespace kvtest
