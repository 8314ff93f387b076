# The X11 window layer (src/platform/linux/x11/): a library of its own, so that kvx, the window
# tests and the benchmarks use it without GTK. Xlib with its XCB side for batched requests, and
# the X-Resource extension for windows that do not name their process.
pkg_check_modules(KVX_X11 REQUIRED IMPORTED_TARGET x11 x11-xcb xcb xres)
file(GLOB KVX_X11_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/linux/x11/*.cpp)
add_library(kestavo_x11 STATIC ${KVX_X11_SOURCES})
target_link_libraries(kestavo_x11 PUBLIC kestavo_core PkgConfig::KVX_X11)
kvx_warnings(kestavo_x11)
