# The set database, data/gallery-sets.json, compiled into the core byte for byte.
set(KVX_GALLERY_SETS_JSON ${CMAKE_SOURCE_DIR}/data/gallery-sets.json)
set(KVX_GALLERY_SETS_CPP ${CMAKE_BINARY_DIR}/generated/gallery_sets_data.cpp)
add_custom_command(
  OUTPUT ${KVX_GALLERY_SETS_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${KVX_GALLERY_SETS_JSON} -DOUTPUT=${KVX_GALLERY_SETS_CPP}
          -DNAMESPACE=kv::gallery_sets -DFUNCTION=set_database_text -DHEADER=gallery_sets/gallery_sets.hpp
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
  DEPENDS ${KVX_GALLERY_SETS_JSON} ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
  COMMENT "Embedding data/gallery-sets.json"
  VERBATIM)
target_sources(kestavo_core PRIVATE ${KVX_GALLERY_SETS_CPP})
