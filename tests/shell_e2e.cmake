# The shell's features on the real program under a virtual display with openbox: notices in the
# toast window, the two global shortcuts, the overlay's panel in ui.json at exit, the tray with and
# without a notification area (a stand-in StatusNotifierWatcher on a private session bus), and the
# kestavo: address handler.
if(KVX_TEST_HOOKS)
  pkg_check_modules(KVX_GIO REQUIRED IMPORTED_TARGET gio-2.0)
  add_executable(kvx_sn_watcher ${CMAKE_CURRENT_SOURCE_DIR}/support/sn_watcher.cpp)
  target_link_libraries(kvx_sn_watcher PRIVATE PkgConfig::KVX_GIO)
endif()
kvx_whole_program_test(shell 1920x1080x24 600)
if(TARGET test_shell_e2e)
  add_dependencies(test_shell_e2e kvx_sn_watcher)
  target_compile_definitions(test_shell_e2e PRIVATE KVX_SN_WATCHER_PATH="$<TARGET_FILE:kvx_sn_watcher>")
endif()
