/*
 * Turns the update manifest's JSON text into a Manifest holding the top-level version and, when
 * the platforms object has a member for the given key, that member's url and signature. ReadError
 * thrown while members are read is caught and returned as error text.
 */
#include "updates/manifest.hpp"

#include <sys/utsname.h>

#include "json/json.hpp"

namespace kv::updates {

namespace {

void get(const json::Value& v, ReleaseEntry& e) {
  json::ObjectIn in(v);
  in.required("url", e.url);
  in.required("signature", e.signature);
}

}  // namespace

std::expected<Manifest, std::string> parse_manifest(std::string_view text, std::string_view platform) {
  auto value = json::parse(text);
  if (!value) return std::unexpected("the update manifest is not valid JSON: " + value.error());
  try {
    Manifest m;
    json::ObjectIn in(*value);
    in.required("version", m.version);
    const json::Value* platforms = in.find("platforms");
    if (!platforms) json::fail("missing member \"platforms\"");
    json::within("platforms", [&] {
      json::ObjectIn list(*platforms);
      // A platforms object without this key is not an error: m.entry then stays empty.
      if (const json::Value* entry = list.find(platform))
        json::within(platform, [&] { get(*entry, m.entry.emplace()); });
    });
    return m;
  } catch (const json::ReadError& e) {
    return std::unexpected("the update manifest is invalid: " + e.text());
  }
}

std::string current_platform() {
  utsname name{};
  // When uname fails, "linux-unknown" matches only a manifest entry under that exact key.
  if (::uname(&name) != 0) return "linux-unknown";
  return std::string("linux-") + name.machine;
}

}  // namespace kv::updates
