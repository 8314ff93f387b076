# ICU, the system's Unicode library: character classes and case mappings for names read on screen.
find_package(ICU REQUIRED COMPONENTS uc)
target_link_libraries(kestavo_core PUBLIC ICU::uc)
