/*
 * Parses a request head strictly into an HttpRequest and builds JSON responses. The whole head is
 * first checked for a bare CR or LF, then split into lines; the request line needs method, target
 * and version separated by single spaces, and each header becomes a name and a blank-trimmed
 * value.
 */
#include "bridge/http.hpp"

#include <algorithm>

namespace kv::bridge {

namespace {

// A token character: what methods and header names are made of.
bool is_tchar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_tchar); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A request target: no white space or other control character.
bool is_target(std::string_view s) {
  return !s.empty() && std::none_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes 0x00 to 0x20 cover space and the C0 controls, 0x7F is DEL; bytes above 0x7F pass.
    return b <= 0x20 || b == 0x7F;
  });
}

}  // namespace

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const Header& h : headers) {
    if (ascii_iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::optional<HttpRequest> parse_request_head(std::string_view head) {
  // Lines end in CR LF and nowhere else; the head ends with an empty line.
  if (!head.ends_with("\r\n\r\n")) return std::nullopt;
  head.remove_suffix(4);
  for (std::size_t i = 0; i < head.size(); ++i) {
    // Refuses an LF without a CR before it and a CR without an LF after it, including a CR left at
    // the end once the suffix is cut.
    if (head[i] == '\n' || (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n'))) return std::nullopt;
    // Steps over the LF of a valid pair so it is not taken as a bare LF.
    if (head[i] == '\r') ++i;
  }
  const auto next_line = [&head] {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
    return line;
  };

  HttpRequest request;
  const std::string_view request_line = next_line();
  const std::size_t sp1 = request_line.find(' ');
  // With no first space, the search starts at npos and also gives npos, so the line is refused.
  const std::size_t sp2 = request_line.find(' ', sp1 == std::string_view::npos ? sp1 : sp1 + 1);
  if (sp2 == std::string_view::npos) return std::nullopt;
  const std::string_view method = request_line.substr(0, sp1);
  // Two adjacent spaces give an empty target, which is_target refuses; a third space falls into
  // the version, which then cannot match.
  const std::string_view target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = request_line.substr(sp2 + 1);
  if (!is_token(method) || !is_target(target) || (version != "HTTP/1.1" && version != "HTTP/1.0")) return std::nullopt;
  request.method = method;
  request.target = target;

  while (!head.empty()) {
    const std::string_view line = next_line();
    const std::size_t colon = line.find(':');
    // A blank before the colon or at the start of a folded line makes the name a non-token, so the
    // head is refused.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return std::nullopt;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
    // Trimming removes only spaces and tabs at the ends; other bytes stay in the value, and only
    // NUL is refused.
    if (value.find('\0') != std::string_view::npos) return std::nullopt;
    request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return request;
}

HttpResponse respond_json(int status, const json::Value& value) { return respond_json_text(status, json::dump(value)); }

HttpResponse respond_json_text(int status, std::string json_text) {
  HttpResponse r;
  r.status = status;
  r.content_type = "application/json";
  r.body = std::move(json_text);
  return r;
}

}  // namespace kv::bridge
