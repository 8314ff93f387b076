# The overlay and the side panel over a stand-in game in the real program, under a virtual display
# with openbox, on the fixture club the browser tests draw (web/tests/fixtures/club): the focus
# taken and handed back, the panel's place, and the clicks it lets through to the game. It runs a
# stand-in game (tests/game_x11.cmake builds it), so it holds the lock "game_process".
kvx_whole_program_test(windows 1920x1080x24 600 RESOURCE_LOCK game_process)
if(TARGET test_windows_e2e)
  target_compile_definitions(test_windows_e2e PRIVATE KVX_STANDIN_GAME="$<TARGET_FILE:standin_game>"
                                                      KVX_FIXTURE_CLUB="${CMAKE_SOURCE_DIR}/web/tests/fixtures/club")
  add_dependencies(test_windows_e2e standin_game)
endif()
