# The real program under a virtual X display with a window manager (openbox, started by the test
# program): windows, the kestavo:// scheme, the bridge, the second start and the fatal paths.
kvx_whole_program_test(desktop 1920x1080x24 600)
