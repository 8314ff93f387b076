# The notice strip, the "Buy next" side panel and the Help page in the real program under a
# virtual display with openbox and xcompmgr, over the fixture club the browser tests draw
# (web/tests/fixtures/club): notices without the focus, Ctrl+Shift+M, the panel's top strip,
# `open_help` and the demo, `kvx fit` in every language.
kvx_whole_program_test(panels 1920x1080x24 900)
if(TARGET test_panels_e2e)
  target_compile_definitions(test_panels_e2e PRIVATE KVX_FIXTURE_CLUB="${CMAKE_SOURCE_DIR}/web/tests/fixtures/club")
endif()
