if(KVX_SANITIZE)
  set(KVX_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${KVX_SAN_FLAGS})
  add_link_options(${KVX_SAN_FLAGS})
endif()
if(KVX_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  # Light optimisation keeps sanitized test runs fast without losing useful stacks.
  add_compile_options(-O1)
endif()
