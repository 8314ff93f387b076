# Window and screen capture on a real X display. The suite starts Xvfb and openbox itself, on a
# free display, and runs twice: as it is, and under the xcompmgr compositing manager. Its
# stand-ins never take the game's name, so these two runs need no lock and run beside the rest;
# the program's own watch (CaptureProgram, a stand-in named as the game) holds "game_process".
add_executable(test_capture_x11 x11/capture_x11_test.cpp support/test_main.cpp support/window_manager.cpp)
target_include_directories(test_capture_x11 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(test_capture_x11 PRIVATE kestavo_x11 kestavo_core GTest::gtest)
target_compile_definitions(test_capture_x11 PRIVATE KVX_STANDIN_GAME="$<TARGET_FILE:standin_game>"
  KVX_KVX_PATH="$<TARGET_FILE:kvx>" KVX_KESTAVO_PATH="$<TARGET_FILE:kestavo>")
add_dependencies(test_capture_x11 standin_game kvx kestavo)
kvx_warnings(test_capture_x11)
set(kvx_capture_env "ASAN_OPTIONS=detect_leaks=0" "UBSAN_OPTIONS=print_stacktrace=1")
add_test(NAME capture_x11 COMMAND reap $<TARGET_FILE:test_capture_x11> --gtest_filter=-CaptureProgram.*)
add_test(NAME capture_x11_composited COMMAND reap $<TARGET_FILE:test_capture_x11> --gtest_filter=-CaptureProgram.*)
add_test(NAME capture_program COMMAND reap $<TARGET_FILE:test_capture_x11> --gtest_filter=CaptureProgram.*)
set_tests_properties(capture_x11 capture_x11_composited capture_program PROPERTIES TIMEOUT 600
  ENVIRONMENT "${kvx_capture_env}")
set_tests_properties(capture_x11_composited PROPERTIES ENVIRONMENT "${kvx_capture_env};KVX_TEST_COMPOSITOR=1")
set_tests_properties(capture_program PROPERTIES RESOURCE_LOCK game_process)
