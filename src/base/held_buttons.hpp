// The controller buttons held down right now, counted across every connected controller. The
// controller thread is the only writer; the overlay reads it to wait until the user lets go
// before it hands the focus back to the game.
#pragma once

#include <atomic>

#include "base/types.hpp"

namespace kv {

inline std::atomic<u32> held_button_count{0};

inline void count_button_pressed() { held_button_count.fetch_add(1); }

// Never below 0: a release whose press was missed (a controller that was held at connection)
// must not wrap the count around.
inline void count_button_released() {
  u32 held = held_button_count.load();
  while (held != 0 && !held_button_count.compare_exchange_weak(held, held - 1)) {
  }
}

inline void clear_held_buttons() { held_button_count.store(0); }

}  // namespace kv
