# The controller tests drive SDL's virtual controllers in-process: no display, no /dev/uinput.
if(TARGET test_gamepad)
  target_link_libraries(test_gamepad PRIVATE kestavo_sdl)
endif()
