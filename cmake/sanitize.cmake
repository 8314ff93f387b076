if(KVX_SANITIZE)
  # No vptr check: WebKit's JavaScriptCore binds to the shared_ptr code instantiated in our
  # executable, and the check then takes its hidden-visibility vtables for broken objects (a
  # false report, fatal here, when a view's script context is released).
  set(KVX_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
  add_compile_options(${KVX_SAN_FLAGS})
  add_link_options(${KVX_SAN_FLAGS})
endif()
if(KVX_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  # Light optimisation keeps sanitized test runs fast without losing useful stacks.
  add_compile_options(-O1)
endif()
if(KVX_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  # The test build: line tables are all a sanitizer's report needs, and they build a quarter faster
  # than full debugging information.
  add_compile_options(-g1)
endif()
