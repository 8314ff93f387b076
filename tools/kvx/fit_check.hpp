// The interface's fit check (web/tests/support/fit.js), compiled into kvx.
#pragma once

#include <string_view>

namespace kvx {

// The file's text: an ES module exporting `function fitProblems()`.
std::string_view fit_check_script();

}  // namespace kvx
