/*
 * Indents compact JSON in one pass: strings are copied whole so brackets, commas and colons inside
 * them are left alone, and a depth counter sets the indent after each opening bracket, comma and
 * closing bracket.
 */
#include "json/pretty.hpp"

namespace kv::json {

std::string pretty(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 2);
  std::size_t depth = 0;
  auto newline = [&] {
    out += '\n';
    out.append(depth * 2, ' ');
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    switch (c) {
      case '"': {
        // Copy the string whole, escapes included.
        const std::size_t start = i++;
        while (i < in.size() && in[i] != '"') i += in[i] == '\\' ? 2 : 1;
        out.append(in.substr(start, i - start + 1));
        break;
      }
      case '{':
      case '[':
        out += c;
        // An opening bracket followed at once by its closing one stays on one line, as {} or [].
        if (i + 1 < in.size() && (in[i + 1] == '}' || in[i + 1] == ']')) {
          out += in[++i];
        } else {
          ++depth;
          newline();
        }
        break;
      case '}':
      case ']':
        --depth;
        newline();
        out += c;
        break;
      case ',':
        out += ',';
        newline();
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace kv::json
