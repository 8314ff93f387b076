# The shell's own data: the program's icon (window and tray), compiled in byte for byte. The PNG
# is rendered from data/icons/kestavo.svg at 256 x 256.
kvx_embed_file(icons/kestavo.png kv::lib app_icon_png lib/app_icon.hpp)
