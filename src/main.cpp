// Kestavo's process entry.
#include <cstdio>

#include "base/data_dir.hpp"
#include "base/fatal.hpp"

int main() {
  kv::install_fatal_handlers();
  const auto dir = kv::resolve_data_dir();
  if (!dir) kv::fatal("Failed to setup app: " + dir.error());
  std::printf("kestavo %s: data folder %s\n", KVX_VERSION, dir->c_str());
  return 0;
}
