// The set database's part in the club record's start-up check: which cards can fill a stored
// set reading and how high a listed set score can go.
#pragma once

#include "store/load.hpp"

namespace kv::gallery_sets {

// Load hooks answering from the embedded set database. Re-proving first-owner facts belongs to
// the gallery model and is left empty.
store::LoadHooks load_check_hooks();

}  // namespace kv::gallery_sets
