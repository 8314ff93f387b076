# The controllers through SDL2, in a library of their own: the program, kvx, the tests and the
# benchmarks use them without the desktop's libraries.
pkg_check_modules(KVX_SDL2 REQUIRED IMPORTED_TARGET sdl2>=2.24)
file(GLOB KVX_SDL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/sdl/*.cpp)
add_library(kestavo_sdl STATIC ${KVX_SDL_SOURCES})
target_link_libraries(kestavo_sdl PUBLIC kestavo_core PkgConfig::KVX_SDL2)
kvx_warnings(kestavo_sdl)
