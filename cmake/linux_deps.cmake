# The Linux desktop: GTK3 and WebKitGTK 4.1 (with libsoup 3) for the windows and web views.
pkg_check_modules(KVX_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 gdk-x11-3.0)
if(TARGET kestavo_linux)
  get_target_property(kvx_linux_type kestavo_linux TYPE)
  if(NOT kvx_linux_type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(kestavo_linux PUBLIC PkgConfig::KVX_GTK)
  endif()
endif()
# The tray icon (StatusNotifierItem through libayatana-appindicator3). The global shortcuts are
# X11 key grabs of the program's own (src/platform/linux/global_keys.cpp).
pkg_check_modules(KVX_SHELL REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
if(TARGET kestavo_linux AND NOT kvx_linux_type STREQUAL "INTERFACE_LIBRARY")
  target_link_libraries(kestavo_linux PUBLIC PkgConfig::KVX_SHELL)
endif()
