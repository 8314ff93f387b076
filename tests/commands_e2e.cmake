# The commands over the club record, the windows and the game against the real program under a
# virtual X display with a window manager (openbox, started by the test program). It runs a
# stand-in game (tests/game_x11.cmake builds it), so it holds the lock "game_process".
kvx_whole_program_test(commands 1920x1080x24 600 RESOURCE_LOCK game_process)
if(TARGET test_commands_e2e)
  target_compile_definitions(test_commands_e2e PRIVATE KVX_STANDIN_GAME="$<TARGET_FILE:standin_game>")
  add_dependencies(test_commands_e2e standin_game)
endif()
