# The tracking loop in the real program under a virtual display with openbox: a stand-in game
# window shows a generated set page (genpage) that the program reads with Tesseract, follows the
# game session and suggests a sync once the game closes. It runs a stand-in game, so it holds the
# lock "game_process".
kvx_whole_program_test(tracking 1920x1080x24 900 RESOURCE_LOCK game_process)
if(TARGET test_tracking_e2e)
  target_compile_definitions(test_tracking_e2e PRIVATE
    KVX_STANDIN_GAME="$<TARGET_FILE:standin_game>"
    KVX_GENPAGE="$<TARGET_FILE:genpage>"
    KVX_FIXTURE_CLUB="${CMAKE_SOURCE_DIR}/web/tests/fixtures/club")
  add_dependencies(test_tracking_e2e standin_game genpage)
endif()
