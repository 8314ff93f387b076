# Updates: libcurl for HTTPS downloads and libsodium for the Ed25519 signatures of releases.
pkg_check_modules(KVX_CURL REQUIRED IMPORTED_TARGET libcurl>=7.85)
pkg_check_modules(KVX_SODIUM REQUIRED IMPORTED_TARGET libsodium>=1.0.18)
target_link_libraries(kestavo_core PUBLIC PkgConfig::KVX_CURL PkgConfig::KVX_SODIUM)

# The release public key, in the setting form `kvx update pubkey FILE` prints (the base64 of
# minisign's .pub file). A build without it refuses every update.
set(KVX_RELEASE_PUBKEY "" CACHE STRING "The release public key: base64 of the minisign .pub file")
if(NOT KVX_RELEASE_PUBKEY MATCHES "^[A-Za-z0-9+/]*=*$")
  message(FATAL_ERROR "KVX_RELEASE_PUBKEY is not base64: print it with kvx update pubkey FILE")
endif()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/lib/app_config.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS KVX_RELEASE_PUBKEY="${KVX_RELEASE_PUBKEY}")
