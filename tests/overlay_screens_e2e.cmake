# The overlay in half mode on small and HiDPI screens in the real program, over the fixture club
# the browser tests draw (web/tests/fixtures/club): each test starts an X server of its screen's
# size with openbox itself, so the suite's own display stays unused.
kvx_whole_program_test(overlay_screens 640x480x24 600)
if(TARGET test_overlay_screens_e2e)
  target_compile_definitions(test_overlay_screens_e2e PRIVATE KVX_FIXTURE_CLUB="${CMAKE_SOURCE_DIR}/web/tests/fixtures/club")
endif()
