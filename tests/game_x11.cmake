# The game integration on a real X display. The stand-in game (tests/support/standin_game.cpp)
# is a program of its own that tests copy under the game's and recorders' names. The suite starts
# Xvfb and openbox itself, on a free display, and holds the lock "game_process": tests that start
# a stand-in game, or need none to run, never overlap.
add_executable(standin_game support/standin_game.cpp ${CMAKE_SOURCE_DIR}/src/scan/png.cpp)
target_include_directories(standin_game PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(standin_game PRIVATE PkgConfig::KVX_X11 PkgConfig::KVX_PNG)
kvx_warnings(standin_game)

add_executable(test_game_x11 x11/game_x11_test.cpp support/test_main.cpp support/window_manager.cpp)
target_include_directories(test_game_x11 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(test_game_x11 PRIVATE kestavo_x11 kestavo_core GTest::gtest)
target_compile_definitions(test_game_x11 PRIVATE KVX_STANDIN_GAME="$<TARGET_FILE:standin_game>"
  KVX_KVX_PATH="$<TARGET_FILE:kvx>" KVX_KESTAVO_PATH="$<TARGET_FILE:kestavo>")
add_dependencies(test_game_x11 standin_game kvx kestavo)
kvx_warnings(test_game_x11)
add_test(NAME game_x11 COMMAND reap $<TARGET_FILE:test_game_x11>)
set_tests_properties(game_x11 PROPERTIES TIMEOUT 300 RESOURCE_LOCK game_process
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1")
