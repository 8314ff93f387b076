# The overlay view in the real program under a virtual display with openbox and xcompmgr, over the
# fixture club the browser tests draw (web/tests/fixtures/club): the shortcut, its keys, dragging,
# `kvx emit`, `kvx fit` and `kvx shot` in every size mode and language.
kvx_whole_program_test(overlay 1920x1080x24 900)
if(TARGET test_overlay_e2e)
  target_compile_definitions(test_overlay_e2e PRIVATE KVX_FIXTURE_CLUB="${CMAKE_SOURCE_DIR}/web/tests/fixtures/club")
endif()
