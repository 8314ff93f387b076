# A scripted browser extension against the real program on the extension's own port,
# 127.0.0.1:47827, under a virtual X display. Tests that bind that port hold the lock
# "bridge_port" so that they never run at the same time.
if(KVX_TEST_HOOKS)
  file(GLOB KVX_BRIDGE_E2E_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/bridge/*.cpp)
  add_executable(test_bridge_e2e ${KVX_BRIDGE_E2E_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/support/test_main.cpp)
  target_include_directories(test_bridge_e2e PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_bridge_e2e PRIVATE kestavo_core GTest::gtest)
  target_compile_definitions(test_bridge_e2e PRIVATE
    KVX_KVX_PATH="$<TARGET_FILE:kvx>"
    KVX_KESTAVO_PATH="$<TARGET_FILE:kestavo>")
  add_dependencies(test_bridge_e2e kvx kestavo)
  kvx_warnings(test_bridge_e2e)
  add_test(NAME bridge_e2e
    COMMAND xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp" $<TARGET_FILE:test_bridge_e2e>)
  set_tests_properties(bridge_e2e PROPERTIES TIMEOUT 300 RESOURCE_LOCK bridge_port
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1")
endif()
