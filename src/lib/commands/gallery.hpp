// The computations behind gallery_overview and shopping_list when their cache cannot answer.
// Each runs on the task thread of the command that needs it (never as a second task on the
// same pool, which two waiting workers would deadlock), copies the club record in one hold of
// its lock, computes outside every lock and offers the result to its cache, which keeps
// whichever of two results came from the newer copy.
#pragma once

#include <memory>
#include <string_view>

#include "gallery/overview.hpp"
#include "model/shopping.hpp"

namespace kv::lib {

class AppState;

// The overview of the current record with its JSON text; stored unless the cache holds one from a
// newer copy.
gallery::OverviewCache::Entry gallery_overview_task(AppState& app);

// The "Buy next" list of the set with this key, or null when no set has it (the cache is then
// left alone); stored unless the cache holds this set from a newer copy.
std::shared_ptr<const model::ShoppingList> shopping_list_task(AppState& app, std::string_view key);

}  // namespace kv::lib
