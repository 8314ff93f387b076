// The running processes, read from /proc: their executable names and the files they run from.
//
// A program under Wine or Proton runs inside a Linux loader, so it is named by the Windows path
// that Wine puts in its first argument ("C:\Games\FC27.exe"); every other process by its
// executable file. The readers take the process list's folder as an argument so that tests can
// hand them a tree of their own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.hpp"

namespace kv::platform {

// The folder of the process list: /proc. Test builds read $KVX_TEST_PROC_ROOT instead when it
// is set, so that a whole program can be shown a process list of the test's making.
const std::filesystem::path& proc_root();

// A process's executable name: the last component (after "/" or "\") of its first argument when
// that ends in ".exe" (ASCII letter case ignored), else the file name of its executable, else
// its command name. None when the process is gone or none of them can be read.
std::optional<std::string> process_executable_name(const std::filesystem::path& root, u32 pid);

// The full path of the file a process runs from, with every link resolved: a first argument of
// the form "X:\..." through the drive links of the process's Wine prefix (WINEPREFIX, else
// STEAM_COMPAT_DATA_PATH/pfx, from its environment; else ~/.wine), otherwise the target of its
// executable link. None when it cannot be read or no longer exists.
std::optional<std::filesystem::path> process_image_path(const std::filesystem::path& root, u32 pid);

// Walks the process list in its order. For each process whose executable name passes `wanted`
// and that has not ended (a zombie does not run), calls `found(pid, name)`; `found` answers
// false to end the walk. Answers false when the list cannot be read at all.
bool walk_processes(const std::filesystem::path& root, const std::function<bool(std::string_view name)>& wanted,
                    const std::function<bool(u32 pid, std::string_view name)>& found);

// The processes whose parent is `parent`, zombies included (they wait for it to reap them).
std::vector<u32> child_processes(const std::filesystem::path& root, u32 parent);

// Whether any running process's executable name passes `wanted`; false when the list cannot be read.
bool any_process(const std::filesystem::path& root, const std::function<bool(std::string_view name)>& wanted);

}  // namespace kv::platform
