# `kvx fit` sends the browser tests' own fit check (web/tests/support/fit.js) to a window's page:
# the file is compiled into kvx as it stands, so both always check the same way. kvx is defined
# after the module fragments, hence the deferred call.
set(KVX_FIT_SCRIPT ${CMAKE_SOURCE_DIR}/web/tests/support/fit.js)
set(KVX_FIT_CPP ${CMAKE_BINARY_DIR}/generated/kvx_fit_check.cpp)
add_custom_command(
  OUTPUT ${KVX_FIT_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${KVX_FIT_SCRIPT} -DOUTPUT=${KVX_FIT_CPP} -DNAMESPACE=kvx -DFUNCTION=fit_check_script
          -DHEADER=${CMAKE_SOURCE_DIR}/tools/kvx/fit_check.hpp -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
  DEPENDS ${KVX_FIT_SCRIPT} ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
  COMMENT "Embedding the interface's fit check into kvx"
  VERBATIM)
cmake_language(DEFER CALL target_sources kvx PRIVATE ${KVX_FIT_CPP})
