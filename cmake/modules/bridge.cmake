# The extension bridge: cpp-httplib as Debian builds it (a shared library whose class layout
# depends on the package's compile definitions, so they come from its pkg-config file), and the
# browser-extension manifest compiled in byte for byte.
pkg_check_modules(KVX_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib>=0.11)
target_link_libraries(kestavo_core PUBLIC PkgConfig::KVX_HTTPLIB)
kvx_embed_file(extension/manifest.json kv::bridge embedded_extension_manifest bridge/extension_manifest.hpp)
