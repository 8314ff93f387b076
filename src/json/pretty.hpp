// Pretty printing for files people may open: the text of compact JSON (as the writers make it)
// indented by two blanks per level, "name": value with one blank, one member or element per
// line, closing brackets on their own line, empty containers as {} and []. No final line break.
#pragma once

#include <string>
#include <string_view>

namespace kv::json {

// The input must be valid compact JSON (no white space outside strings); member order is kept.
std::string pretty(std::string_view compact);

}  // namespace kv::json
