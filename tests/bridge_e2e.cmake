# A scripted browser extension against the real program on the extension's own port,
# 127.0.0.1:47827. Tests that bind that port hold the lock "bridge_port", so that they never run
# at the same time.
kvx_whole_program_test(bridge 1280x720x24 300 RESOURCE_LOCK bridge_port)
