#include "bridge/http.hpp"

#include <algorithm>

namespace kv::bridge {

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const Header& h : headers) {
    if (ascii_iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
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
