# The commands over the club record and the windows against the real program under a virtual X
# display with a window manager (openbox, started by the test program).
kvx_whole_program_test(commands 1920x1080x24 600)
