// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace kvtest {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvx-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A folder under base whose path leaves room for a file called name but not for the longer name
// of a temporary file beside it ("name.tmp.XXXXXX"), so an atomic rewrite of that file fails
// there, also for root; reading and writing the file itself work.
inline std::filesystem::path folder_without_room_for_temporaries(const std::filesystem::path& base,
                                                                 const std::string& name) {
  constexpr std::size_t longest = 4095;  // PATH_MAX less its terminating NUL
  std::filesystem::path folder = base;
  while (folder.native().size() + 1 + name.size() < longest - 4) {
    const std::size_t room = longest - 4 - (folder.native().size() + 1 + name.size());
    folder /= std::string(std::min<std::size_t>(room, 200), 'd');
  }
  std::filesystem::create_directories(folder);
  return folder;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spit(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

}  // namespace kvtest
