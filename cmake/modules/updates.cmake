# Updates: libcurl for HTTPS downloads and libsodium for the Ed25519 signatures of releases.
pkg_check_modules(KVX_CURL REQUIRED IMPORTED_TARGET libcurl>=7.85)
pkg_check_modules(KVX_SODIUM REQUIRED IMPORTED_TARGET libsodium>=1.0.18)
target_link_libraries(kestavo_core PUBLIC PkgConfig::KVX_CURL PkgConfig::KVX_SODIUM)
