# kvx_embed_file(<file under data/> <namespace> <function> <header>): compiles the file into the
# core byte for byte, as `std::string_view <namespace>::<function>()` declared in <header>.
function(kvx_embed_file file namespace function header)
  set(input ${CMAKE_SOURCE_DIR}/data/${file})
  string(REPLACE "/" "_" output_name ${file})
  set(output ${CMAKE_BINARY_DIR}/generated/${output_name}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAMESPACE=${namespace} -DFUNCTION=${function}
            -DHEADER=${header} -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${input} ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding data/${file}"
    VERBATIM)
  target_sources(kestavo_core PRIVATE ${output})
endfunction()
