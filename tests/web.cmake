# The interface's own tests: Vitest for its logic, and the browser tests, which serve the
# bundle this build compiled in (cmake/modules/web_assets.cmake) to Debian's Chromium.

add_test(NAME web_vitest
  COMMAND ${KVX_NODE} node_modules/vitest/vitest.mjs run
  WORKING_DIRECTORY ${KVX_WEB_DIR})

add_test(NAME web_browser
  COMMAND ${KVX_NODE} --test tests/e2e/
  WORKING_DIRECTORY ${KVX_WEB_DIR})
set_tests_properties(web_browser PROPERTIES ENVIRONMENT "KVX_WEB_DIST=${KVX_WEB_DIST}")
set_tests_properties(web_vitest web_browser PROPERTIES LABELS web TIMEOUT 300)
