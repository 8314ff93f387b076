# A scripted browser extension against the real program on the extension's own port,
# 127.0.0.1:47827. Tests that bind that port hold the lock "bridge_port", so that they never run
# at the same time.
kvx_whole_program_test(bridge 1280x720x24 300)
if(TEST bridge_e2e)
  set_tests_properties(bridge_e2e PROPERTIES RESOURCE_LOCK bridge_port)
endif()
