// The program's version, an object of its own: a program linked from the same objects with
// another version of this one is that other version (the update tests' newer release).
#include "lib/app_config.hpp"

namespace kv::lib {

const std::string_view app_version = KVX_VERSION;

}  // namespace kv::lib
