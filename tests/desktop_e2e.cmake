# The real program under a virtual X display with a window manager (openbox, started by the test
# program): windows, the kestavo:// scheme, the bridge, the second start and the fatal paths. Its
# program binds the extension's port, so it holds that port's lock like the other such suites.
kvx_whole_program_test(desktop 1920x1080x24 600 RESOURCE_LOCK bridge_port)
