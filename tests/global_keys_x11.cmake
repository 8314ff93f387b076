# The global shortcuts' key grabs on a real X display: the suite starts its own Xvfb on a free
# display and drives the keys with xdotool.
if(TARGET kestavo_linux)
  get_target_property(kvx_global_keys_type kestavo_linux TYPE)
  if(NOT kvx_global_keys_type STREQUAL "INTERFACE_LIBRARY")
    add_executable(test_global_keys_x11 x11/global_keys_x11_test.cpp support/test_main.cpp support/window_manager.cpp)
    target_include_directories(test_global_keys_x11 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(test_global_keys_x11 PRIVATE kestavo_linux GTest::gtest)
    kvx_warnings(test_global_keys_x11)
    add_test(NAME global_keys_x11 COMMAND reap $<TARGET_FILE:test_global_keys_x11>)
    set_tests_properties(global_keys_x11 PROPERTIES TIMEOUT 120
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1")
  endif()
endif()
