// Broken invariants end the process at once: one line goes to crash.log in the data folder and
// the process exits without unwinding, saving or letting other threads go on.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "base/types.hpp"

namespace kv {

// Exit status of a process ended by a fatal error.
inline constexpr int fatal_exit_code = 134;

// Reports a broken invariant from any thread and ends the process. An empty message means none.
[[noreturn]] void fatal(std::string_view message = {},
                        std::source_location where = std::source_location::current());

// The crash.log line for a report: "<unix seconds> kestavo panicked at file:line:column",
// then ":\n<message>" when there is one, then "\n".
std::string crash_log_line(u64 now_ms, const std::source_location& where, std::string_view message);

// Appends the report to crash.log; failures are ignored. Does not end the process.
void write_crash_log(const std::source_location& where, std::string_view message);

// Routes std::terminate (an escaped exception) through fatal().
void install_fatal_handlers();

// While on, fatal() also writes "kestavo: " and its message on the standard error stream: a start
// that ends before any window shows would otherwise end without a word where the user looks (and
// with no data folder there is no crash.log either). Off by default.
void report_fatal_errors_on_stderr(bool on);

}  // namespace kv
