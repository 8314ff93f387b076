// The running program's file, noted once as the process starts: the path /proc/self/exe gives
// then, and the identity (device and inode) of the file that was started. Read later, the link
// names "PATH (deleted)" once the file has been replaced or removed, so whatever needs the
// program's path (the desktop entries, installing an update) takes this note.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/types.hpp"

namespace kv {

struct ProgramFile {
  std::filesystem::path path;
  u64 device = 0;
  u64 inode = 0;
};

// The file that path holds now, as a ProgramFile.
std::expected<ProgramFile, std::string> identify_file(const std::filesystem::path& path);

// Notes this process's executable; called once as the process starts, before any thread that
// asks. A failure leaves no note.
void note_program_file();
// What note_program_file found; none when it was not called or /proc/self/exe failed.
std::optional<ProgramFile> noted_program_file();

}  // namespace kv
