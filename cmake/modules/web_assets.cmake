# The interface (web/, Preact + Vite) compiled into the program: `npm run build` writes the
# bundle into the build tree whenever a web/ source changes, then web_pack turns it into the
# generated source of the Brotli-compressed file table that src/web_assets serves.

pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_program(KVX_NPM npm REQUIRED)
find_program(KVX_NODE node REQUIRED)

set(KVX_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(KVX_WEB_DIST ${CMAKE_BINARY_DIR}/web/dist)
set(KVX_WEB_DIST_STAMP ${CMAKE_BINARY_DIR}/web/dist.stamp)
# The same stamp scripts/install-deps leaves after `npm ci`.
set(KVX_WEB_INSTALL_STAMP ${KVX_WEB_DIR}/node_modules/.install-stamp)
set(KVX_WEB_TABLE ${CMAKE_BINARY_DIR}/generated/web_assets/table.cpp)

file(GLOB_RECURSE KVX_WEB_SOURCES CONFIGURE_DEPENDS ${KVX_WEB_DIR}/src/*)

# A build straight from cmake (without scripts/install-deps) still gets the npm packages.
add_custom_command(
  OUTPUT ${KVX_WEB_INSTALL_STAMP}
  COMMAND ${KVX_NPM} ci --no-audit --no-fund
  COMMAND ${CMAKE_COMMAND} -E touch ${KVX_WEB_INSTALL_STAMP}
  DEPENDS ${KVX_WEB_DIR}/package-lock.json
  WORKING_DIRECTORY ${KVX_WEB_DIR}
  COMMENT "Installing the interface's npm packages"
  VERBATIM)

add_custom_command(
  OUTPUT ${KVX_WEB_DIST_STAMP}
  COMMAND ${KVX_NPM} run --silent build -- --outDir ${KVX_WEB_DIST} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${KVX_WEB_DIST_STAMP}
  DEPENDS ${KVX_WEB_SOURCES} ${KVX_WEB_DIR}/index.html ${KVX_WEB_DIR}/vite.config.js
          ${KVX_WEB_DIR}/package.json ${KVX_WEB_INSTALL_STAMP}
  WORKING_DIRECTORY ${KVX_WEB_DIR}
  COMMENT "Building the interface (npm run build)"
  VERBATIM)

add_executable(web_pack ${CMAKE_SOURCE_DIR}/tools/web_pack/web_pack.cpp)
target_link_libraries(web_pack PRIVATE PkgConfig::BROTLI)
kvx_warnings(web_pack)

add_custom_command(
  OUTPUT ${KVX_WEB_TABLE}
  COMMAND web_pack ${KVX_WEB_DIST} ${KVX_WEB_TABLE}
  DEPENDS web_pack ${KVX_WEB_DIST_STAMP}
  COMMENT "Packing the interface into the program"
  VERBATIM)

target_sources(kestavo_core PRIVATE ${KVX_WEB_TABLE})
target_link_libraries(kestavo_core PUBLIC PkgConfig::BROTLI)
