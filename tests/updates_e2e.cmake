# The real program updating itself under a virtual display: a copy of this build's program takes
# the next patch version from a local HTTPS host (throwaway certificate authority and signing key).
# The package is a second program linked from the same objects with the next version's own
# version object.
if(KVX_TEST_HOOKS)
  math(EXPR kvx_next_patch "${PROJECT_VERSION_PATCH} + 1")
  set(KVX_NEXT_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${kvx_next_patch}")
  add_library(kestavo_version_next OBJECT ${CMAKE_SOURCE_DIR}/src/lib/version.cpp)
  target_include_directories(kestavo_version_next PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(kestavo_version_next PRIVATE KVX_VERSION="${KVX_NEXT_VERSION}")
  add_executable(kestavo_next $<TARGET_OBJECTS:kestavo_version_next>)
  target_link_libraries(kestavo_next PRIVATE kestavo_main)

  kvx_whole_program_test(updates 1280x720x24 600)
  target_compile_definitions(test_updates_e2e PRIVATE
    KVX_KESTAVO_NEXT_PATH="$<TARGET_FILE:kestavo_next>"
    KVX_RUNNING_VERSION="${PROJECT_VERSION}"
    KVX_NEXT_VERSION="${KVX_NEXT_VERSION}")
  add_dependencies(test_updates_e2e kestavo_next)
endif()
