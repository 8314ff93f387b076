# The page readers' accuracy with the real engine over the generated test pages (`make accuracy`).
if(TARGET kvx_pages)
  add_executable(reader_accuracy ${CMAKE_SOURCE_DIR}/tests/accuracy/readers.cpp)
  target_link_libraries(reader_accuracy PRIVATE kvx_pages kestavo_tesseract)
  target_compile_definitions(reader_accuracy PRIVATE KVX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  kvx_warnings(reader_accuracy)
endif()
