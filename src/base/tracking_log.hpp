// tracking.log: the program's one running log, one line per event, appended from any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/types.hpp"

namespace kv {

// Above this size the log is deleted before the next line is added (a file of exactly this size stays).
inline constexpr u64 tracking_log_limit = 262'144;

// Appends "<unix seconds> <message>\n" to tracking.log in data_dir. Control characters in the
// message are escaped so no line can be forged. Never fails toward the caller.
void append_tracking_log(const std::filesystem::path& data_dir, std::string_view message);

}  // namespace kv
