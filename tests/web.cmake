# The interface's own tests: the type check of the views against the core's payload types,
# Vitest for its logic, and the browser tests (one ctest per file of tests/e2e, so they run side
# by side), which serve the bundle this build compiled in (cmake/modules/web_assets.cmake) to
# Debian's Chromium. Screenshots go to the build's artefacts folder.

add_test(NAME web_typecheck
  COMMAND reap ${KVX_NODE} node_modules/typescript/bin/tsc -p tsconfig.json
  WORKING_DIRECTORY ${KVX_WEB_DIR})

add_test(NAME web_vitest
  COMMAND reap ${KVX_NODE} node_modules/vitest/vitest.mjs run
  WORKING_DIRECTORY ${KVX_WEB_DIR})
set_tests_properties(web_typecheck web_vitest PROPERTIES LABELS web TIMEOUT 300)

file(GLOB KVX_WEB_E2E CONFIGURE_DEPENDS ${KVX_WEB_DIR}/tests/e2e/*.test.js)
foreach(file IN LISTS KVX_WEB_E2E)
  get_filename_component(name ${file} NAME_WE)
  add_test(NAME web_browser_${name}
    COMMAND reap ${KVX_NODE} --test --test-reporter=spec tests/e2e/${name}.test.js
    WORKING_DIRECTORY ${KVX_WEB_DIR})
  set_tests_properties(web_browser_${name} PROPERTIES LABELS web TIMEOUT 600
    ENVIRONMENT "KVX_WEB_DIST=${KVX_WEB_DIST};KVX_ARTEFACTS_DIR=${CMAKE_BINARY_DIR}/artefacts")
endforeach()
