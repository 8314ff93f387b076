# The screen-reading tests run the real OCR engine beside the fake, on generated test pages.
if(TARGET test_scan)
  target_link_libraries(test_scan PRIVATE kestavo_tesseract kvx_pages)
endif()
