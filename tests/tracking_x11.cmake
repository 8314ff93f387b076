# The screen thumbnail on a real X display: the suite starts its own Xvfb on a free display.
if(TARGET kestavo_x11)
  add_executable(test_tracking_x11 x11/tracking_thumb_x11_test.cpp support/test_main.cpp support/window_manager.cpp)
  target_include_directories(test_tracking_x11 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_tracking_x11 PRIVATE kestavo_x11 kestavo_core GTest::gtest)
  kvx_warnings(test_tracking_x11)
  add_test(NAME tracking_x11 COMMAND reap $<TARGET_FILE:test_tracking_x11>)
  set_tests_properties(tracking_x11 PROPERTIES TIMEOUT 120
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1")
endif()
