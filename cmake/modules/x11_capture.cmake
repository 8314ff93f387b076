# Window and screen capture on X11 (src/platform/linux/x11/window_capture.cpp, part of
# kestavo_x11): Composite, Damage with XFixes, MIT-SHM and SHAPE (Xext), and RandR for the
# primary monitor.
pkg_check_modules(KVX_X11_CAPTURE REQUIRED IMPORTED_TARGET xext xcomposite xdamage xfixes xrandr)
target_link_libraries(kestavo_x11 PUBLIC PkgConfig::KVX_X11_CAPTURE)
