/*
 * Records fatal errors: fatal appends a line to crash.log in the data folder, echoes the message
 * to stderr when report_fatal_errors_on_stderr turned that on, and ends the process at once with
 * fatal_exit_code. install_fatal_handlers sends std::terminate down the same path, carrying the
 * uncaught exception's text.
 */
#include "base/fatal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <filesystem>

#include "base/clock.hpp"
#include "base/data_dir.hpp"
#include "base/fs.hpp"

namespace kv {

// Seconds, not milliseconds: now 1,700,000,123,456 with message "boom" gives "1700000123 kestavo
// panicked at a.cpp:12:5:\nboom\n"; an empty message ends the line after the column.
std::string crash_log_line(u64 now, const std::source_location& where, std::string_view message) {
  std::string line = std::to_string(now / 1000);
  line += " kestavo panicked at ";
  line += where.file_name();
  line += ':';
  line += std::to_string(where.line());
  line += ':';
  line += std::to_string(where.column());
  if (!message.empty()) {
    line += ":\n";
    line += message;
  }
  line += '\n';
  return line;
}

void write_crash_log(const std::source_location& where, std::string_view message) {
  // The folder comes straight from the environment: the fatal path must not depend on state
  // that start-up may not have built yet.
  const auto dir = resolve_data_dir();
  if (!dir) return;
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  const auto path = *dir / "crash.log";
  // O_APPEND adds each crash to the end of the log, O_CLOEXEC keeps the descriptor out of started
  // programs; failures return quietly, as nothing is left to report them to.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)write_all(fd, crash_log_line(now_ms(), where, message));
  ::close(fd);
}

namespace {

std::atomic<bool> fatal_errors_on_stderr{false};

}  // namespace

void report_fatal_errors_on_stderr(bool on) { fatal_errors_on_stderr.store(on); }

void fatal(std::string_view message, std::source_location where) {
  write_crash_log(where, message);
  if (fatal_errors_on_stderr.load()) {
    std::string line = "kestavo: ";
    // An empty message is shown as "fatal error".
    line += message.empty() ? std::string_view("fatal error") : message;
    line += '\n';
    (void)write_all(STDERR_FILENO, line);
  }
  ::_exit(fatal_exit_code);
}

namespace {

[[noreturn]] void on_terminate() {
  std::string message = "terminate called";
  // Null when terminate is called with no exception in flight, leaving "terminate called".
  if (auto ex = std::current_exception()) {
    try {
      std::rethrow_exception(ex);
    } catch (const std::exception& e) {
      message = std::string("uncaught exception: ") + e.what();
    } catch (...) {
      message = "uncaught exception";
    }
  }
  fatal(message);
}

}  // namespace

void install_fatal_handlers() { std::set_terminate(on_terminate); }

}  // namespace kv
