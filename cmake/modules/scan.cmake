# Screen reading: frames read from and written to PNG files (libpng), diagnostics pictures as
# JPEG (libturbojpeg), and the OCR engine.
pkg_check_modules(KVX_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(KVX_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
target_link_libraries(kestavo_core PUBLIC PkgConfig::KVX_PNG PkgConfig::KVX_TURBOJPEG)

# Tesseract, the OCR engine on Linux, in a library of its own: the programs that read the screen
# (kestavo, kvx, the OCR tests and benchmarks) link it without the desktop's libraries. The
# program loads Tesseract (and with it leptonica and OpenMP) when its first engine starts, so
# only their headers are used here; the library's soname carries its major version. The
# program's own OpenMP and leptonica entry points (src/platform/tesseract) stand before the
# libraries' own, which only symbols the program exports can do.
pkg_check_modules(KVX_TESSERACT REQUIRED tesseract>=5)
pkg_check_modules(KVX_LEPTONICA REQUIRED lept)
string(REGEX MATCH "^[0-9]+" kvx_tesseract_major "${KVX_TESSERACT_VERSION}")
add_library(kestavo_tesseract STATIC ${CMAKE_SOURCE_DIR}/src/platform/tesseract/tesseract_ocr.cpp)
target_include_directories(kestavo_tesseract SYSTEM PRIVATE ${KVX_TESSERACT_INCLUDE_DIRS} ${KVX_LEPTONICA_INCLUDE_DIRS})
target_compile_definitions(kestavo_tesseract PRIVATE KVX_TESSERACT_LIBRARY="libtesseract.so.${kvx_tesseract_major}")
target_link_libraries(kestavo_tesseract PUBLIC kestavo_core)
target_link_options(kestavo_tesseract INTERFACE
  "LINKER:--export-dynamic-symbol=GOMP_parallel,--export-dynamic-symbol=GOMP_parallel_sections"
  "LINKER:--export-dynamic-symbol=GOMP_sections_next,--export-dynamic-symbol=GOMP_sections_end_nowait"
  "LINKER:--export-dynamic-symbol=pixWriteMem")
kvx_warnings(kestavo_tesseract)
