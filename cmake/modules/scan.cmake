# Screen reading: frames read from and written to PNG files (libpng), diagnostics pictures as
# JPEG (libturbojpeg), and the OCR engine.
pkg_check_modules(KVX_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(KVX_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
target_link_libraries(kestavo_core PUBLIC PkgConfig::KVX_PNG PkgConfig::KVX_TURBOJPEG)

# Tesseract, the OCR engine on Linux, in a library of its own: the programs that read the screen
# (kestavo, kvx, the OCR tests and benchmarks) link it without the desktop's libraries.
pkg_check_modules(KVX_TESSERACT REQUIRED IMPORTED_TARGET tesseract>=5)
pkg_check_modules(KVX_LEPTONICA REQUIRED IMPORTED_TARGET lept)
add_library(kestavo_tesseract STATIC ${CMAKE_SOURCE_DIR}/src/platform/tesseract/tesseract_ocr.cpp)
target_link_libraries(kestavo_tesseract PUBLIC kestavo_core PRIVATE PkgConfig::KVX_TESSERACT PkgConfig::KVX_LEPTONICA)
kvx_warnings(kestavo_tesseract)
