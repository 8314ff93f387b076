// The controllers through SDL2's game-controller API: SDL's mapping database (with the extra
// mappings of SDL_GAMECONTROLLERCONFIG), no video and no display. SDL's own signal handlers
// stay off, so the program's orderly exit keeps SIGTERM and SIGINT.
#pragma once

#include <memory>

#include "platform/controllers.hpp"

namespace kv::sdl {

std::unique_ptr<platform::ControllerEvents> make_sdl_controllers();

}  // namespace kv::sdl
