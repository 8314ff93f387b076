// Putting a verified release in place of the running program, and restarting into it.
//
// A release is the program's executable for one platform. The running file's path is read from
// /proc/self/exe when the process starts. Installing writes the package beside that file as a
// new file, proves it can run here (`<file> --version` must print exactly the offered version),
// renames it over the running file (so a crash leaves either the old or the new program) and
// then replaces the process image in place, keeping the process id. Until the rename, a failure
// removes the new file and leaves everything as it was.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/program_file.hpp"
#include "base/types.hpp"

namespace kv::updates {

// What putting a package in place relies on outside itself; tests replace each.
struct InstallSeams {
  // Whether the game runs: an update never swaps the program under a running game.
  std::function<bool()> game_running = [] { return false; };
  // Writes the package to the new file (false with errno set on failure).
  std::function<bool(int fd, std::string_view data)> write_package;
  // How long the trial run may take.
  std::chrono::milliseconds trial_limit{10'000};
};

// Writes package beside running.path, runs it once with --version, and renames it over the
// running file with that file's permission bits. Fails, changing nothing, with the reply text
// "update_game_running" when the game runs by then, else "update_failed:" and the reason.
std::expected<void, std::string> put_in_place(const ProgramFile& running, std::string_view package,
                                              std::string_view version, const InstallSeams& seams);

// Runs `file --version` without a shell, its input closed, for at most limit, and requires exit
// status 0 and the output version followed by one line feed. The error is the reason.
std::expected<void, std::string> trial_run(const std::filesystem::path& file, std::string_view version,
                                           std::chrono::milliseconds limit);

// Replaces the process image with path, started without arguments, in this same process: every
// descriptor is made close-on-exec and the calling thread's signal mask cleared first. Returns
// only when that fails, with the reason.
std::string restart_into(const std::filesystem::path& path);

// A process image started by restart_into is still the parent of the children the image before
// it left (web views' helper processes that end once their connection is gone). Called first
// thing at start: reaps each of those children as it ends, on a thread of its own.
void reap_inherited_children();

}  // namespace kv::updates
