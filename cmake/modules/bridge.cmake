# The extension bridge: cpp-httplib as Debian builds it (a shared library whose class layout
# depends on the package's compile definitions, so they come from its pkg-config file), and the
# browser-extension manifest compiled in byte for byte.
pkg_check_modules(KVX_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib>=0.11)
target_link_libraries(kestavo_core PUBLIC PkgConfig::KVX_HTTPLIB)

set(KVX_EXTENSION_MANIFEST ${CMAKE_SOURCE_DIR}/data/extension/manifest.json)
set(KVX_EXTENSION_MANIFEST_CPP ${CMAKE_BINARY_DIR}/generated/extension_manifest.cpp)
add_custom_command(
  OUTPUT ${KVX_EXTENSION_MANIFEST_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${KVX_EXTENSION_MANIFEST} -DOUTPUT=${KVX_EXTENSION_MANIFEST_CPP}
          -DNAMESPACE=kv::bridge -DFUNCTION=embedded_extension_manifest -DHEADER=bridge/extension_manifest.hpp
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
  DEPENDS ${KVX_EXTENSION_MANIFEST} ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
  COMMENT "Embedding data/extension/manifest.json"
  VERBATIM)
target_sources(kestavo_core PRIVATE ${KVX_EXTENSION_MANIFEST_CPP})
