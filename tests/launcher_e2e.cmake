# The launcher view in the real program under a virtual display with openbox: what it shows from
# the core, `kvx emit`, `kvx fit` and `kvx shot`, the language reaching the bridge and the other
# windows, and a console free of errors. It binds the extension's port like the bridge suite.
kvx_whole_program_test(launcher 1920x1080x24 600 RESOURCE_LOCK bridge_port)
