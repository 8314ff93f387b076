# The real program under a virtual X display (Xvfb, started by xvfb-run) with a window manager
# (openbox, started by the test program): windows, the kestavo:// scheme, the bridge, the second
# start and the fatal paths. Needs the test hooks.
if(KVX_TEST_HOOKS)
  file(GLOB KVX_DESKTOP_E2E_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/desktop/*.cpp)
  add_executable(test_desktop_e2e ${KVX_DESKTOP_E2E_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/support/test_main.cpp)
  target_include_directories(test_desktop_e2e PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_desktop_e2e PRIVATE kestavo_core GTest::gtest)
  target_compile_definitions(test_desktop_e2e PRIVATE
    KVX_KVX_PATH="$<TARGET_FILE:kvx>"
    KVX_KESTAVO_PATH="$<TARGET_FILE:kestavo>")
  add_dependencies(test_desktop_e2e kvx kestavo)
  kvx_warnings(test_desktop_e2e)
  add_test(NAME desktop_e2e
    COMMAND xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" $<TARGET_FILE:test_desktop_e2e>)
  set_tests_properties(desktop_e2e PROPERTIES TIMEOUT 600
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1")
endif()
