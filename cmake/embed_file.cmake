# Turns one file into a C++ source that returns its bytes as a std::string_view, exactly as they
# stand (line ends included). Run as a script:
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DNAMESPACE=kv::x -DFUNCTION=name -DHEADER=x/y.hpp -P embed_file.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){20})" "\\1\n" bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.new" "// Generated from ${name} at build time; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

namespace {
// One byte more than the file, so that an empty file still makes a valid array.
constexpr unsigned char bytes[] = {
${bytes}0x00};
}  // namespace

std::string_view ${FUNCTION}() { return {reinterpret_cast<const char*>(bytes), ${size}}; }

}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
