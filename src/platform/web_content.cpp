/*
 * Implements the web views' rules as plain string functions: the type and cache header of each
 * served interface file, the script policy, which addresses belong to the interface and where a
 * page may navigate. For the bridge, bridge_script builds a page script that posts JSON messages
 * stamped with a per-run token, read_bridge_message accepts only messages carrying that same
 * token, and event_script builds the script that hands one event to the listeners the bridge
 * script keeps. The same token must be given to bridge_script and read_bridge_message.
 */
#include "platform/web_content.hpp"

#include <algorithm>
#include <array>

#include "json/json.hpp"

namespace kv::platform {

// Matches by suffix in table order and case-sensitively, so "logo.PNG" gets
// application/octet-stream; "app.mjs" already matches ".js", which gives the same type.
std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain"},
  }};
  for (const auto& [ext, type] : types)
    if (path.ends_with(ext)) return type;
  return "application/octet-stream";
}

std::string_view cache_control_for(std::string_view path) {
  // Only paths under /assets/ may be kept for a year; "/index.html" and every other path must be
  // asked for again.
  return path.starts_with("/assets/") ? "max-age=31536000, immutable" : "no-cache";
}

// Each accepted hash is appended after 'self' in the given order; an empty span leaves script-src
// 'self' alone.
std::string content_security_policy(std::span<const std::string> script_hashes) {
  std::string script_src = "script-src 'self'";
  for (const auto& h : script_hashes) {
    // Only well-formed hash sources: a hash list must never widen the policy.
    const bool hash = h.size() == 53 && h.starts_with("'sha256-") && h.ends_with("'") &&
                      std::ranges::all_of(h.substr(8, 44), [](char c) {
                        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               c == '+' || c == '/' || c == '=';
                      });
    // A valid source is 53 characters: the 8 of the sha256 prefix, 44 base64 characters of the
    // 32-byte digest and the closing quote. Anything else is dropped without failing the policy.
    if (!hash) continue;
    script_src += ' ';
    script_src += h;
  }
  return "default-src 'self'; " + script_src +
         "; img-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'self'";
}

bool is_app_address(std::string_view address) {
  // The character after the origin must end it, so app_origin + "le/x" is refused while
  // app_origin, app_origin + "/x", app_origin + "?q" and app_origin + "#h" are accepted.
  if (!address.starts_with(app_origin)) return false;
  const auto rest = address.substr(app_origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> asset_path_of(std::string_view address) {
  if (!is_app_address(address)) return std::nullopt;
  auto rest = address.substr(app_origin.size());
  // Query and fragment are cut first: app_origin + "/assets/a.js?v=2#top" gives "/assets/a.js",
  // and app_origin + "?x" leaves an empty rest, served as the root page.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty() || rest == "/") return std::string("/index.html");
  return std::string(rest);
}

Navigation decide_navigation(std::string_view address, bool link_clicked) {
  if (is_app_address(address)) return Navigation::allow;
  // Frames a page makes for itself start empty; they can hold nothing from elsewhere.
  if (address == "about:blank" || address == "about:srcdoc") return Navigation::allow;
  const bool web = address.starts_with("https://") || address.starts_with("http://");
  // An http(s) address opens outside only on a user's click; the same address from a script or a
  // drop, and any other scheme, is refused.
  return web && link_clicked ? Navigation::open_external : Navigation::refuse;
}

std::string bridge_script(std::string_view token) {
  // The token is written as a JSON string literal, so quotes or backslashes in it are escaped
  // instead of ending the literal in the script.
  std::string token_literal;
  json::append_string(token_literal, token);
  // Runs in the top frame of interface pages only, before any script of the page. The handler
  // and the token are captured here, so a frame without this script cannot speak for the page.
  std::string s = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kvx;
  if (location.protocol !== "kestavo:" || !handler || window.__KVX__) return;
  const post = handler.postMessage.bind(handler);
  const token = )JS";
  // The guard in the first half returns early on a page not of the interface scheme, without the
  // kvx handler, or where __KVX__ already exists, so a second injection changes nothing.
  s += token_literal;
  s += R"JS(;
  const asText = (e) => (e instanceof Error ? e.message : String(e));
  const send = (message) => {
    let text;
    try {
      text = JSON.stringify(Object.assign({ t: token }, message));
    } catch (e) {
      return Promise.reject(asText(e));
    }
    return post(text).catch((e) => Promise.reject(asText(e)));
  };
  const listeners = new Map();
  let nextId = 1;
  const api = {
    invoke(cmd, args) {
      return send({ k: "invoke", c: String(cmd), a: args === undefined ? {} : args });
    },
    listen(event, handler) {
      const id = nextId++;
      const name = String(event);
      listeners.set(id, { event: name, handler });
      // The host may answer a new listener with what it is to hear at once: a payload sent
      // before the page listened that still holds (the notice on show). Only this listener
      // hears it, and only while it listens.
      send({ k: "listen", e: name }).then((payload) => {
        if (!listeners.has(id) || typeof payload !== "string" || payload === "") return;
        try {
          handler({ event: name, payload });
        } catch (e) {
          console.error(e);
        }
      }, () => {});
      return Promise.resolve(id);
    },
    unlisten(id) {
      listeners.delete(id);
    },
    appVersion() {
      return send({ k: "version" }).then((reply) => JSON.parse(reply));
    },
    startDragging() {
      return send({ k: "drag" }).then(() => undefined);
    },
  };
  Object.defineProperty(api, Symbol.for("kvx.deliver"), {
    value(event, payload) {
      for (const { event: name, handler } of [...listeners.values()]) {
        if (name !== event) continue;
        try {
          handler({ event, payload });
        } catch (e) {
          console.error(e);
        }
      }
    },
  });
  Object.freeze(api);
  Object.defineProperty(window, "__KVX__", { value: api, writable: false, configurable: false, enumerable: false });
})();
)JS";
  return s;
}

namespace {

// Every byte pair is XORed into diff without stopping at the first difference, so for equal
// lengths the time does not depend on where the texts differ; unequal lengths return at once.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// The token is checked before the kind, so a wrong or missing "t" refuses the message whatever it
// asks; fields a kind does not read are ignored.
std::optional<BridgeMessage> read_bridge_message(std::string_view text, std::string_view token) {
  auto v = json::parse(text);
  if (!v || !v->is_object()) return std::nullopt;
  auto t = v->find("t");
  if (t == v->end() || !t->is_string() || !same_token(t->get_ref<const std::string&>(), token)) return std::nullopt;
  auto k = v->find("k");
  if (k == v->end() || !k->is_string()) return std::nullopt;
  const auto& kind = k->get_ref<const std::string&>();
  BridgeMessage m;
  if (kind == "version") {
    m.kind = BridgeMessage::Kind::version;
    return m;
  }
  if (kind == "drag") {
    m.kind = BridgeMessage::Kind::drag;
    return m;
  }
  if (kind == "listen") {
    auto e = v->find("e");
    if (e == v->end() || !e->is_string()) return std::nullopt;
    m.kind = BridgeMessage::Kind::listen;
    m.event = e->get<std::string>();
    return m;
  }
  if (kind != "invoke") return std::nullopt;
  auto c = v->find("c");
  if (c == v->end() || !c->is_string()) return std::nullopt;
  m.command = c->get<std::string>();
  auto a = v->find("a");
  // Arguments are re-serialised from the parsed value rather than copied from the text; without
  // "a" they become "{}", as invoke sends for undefined arguments.
  m.args_json = a == v->end() ? "{}" : a->dump();
  return m;
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  // The && guard makes the script do nothing on a page where the bridge never ran. The payload,
  // already JSON, is encoded again as a JSON string, so listeners get text and decode it
  // themselves.
  std::string s = "window.__KVX__&&window.__KVX__[Symbol.for(\"kvx.deliver\")](";
  json::append_string(s, event);
  s += ',';
  json::append_string(s, payload_json);
  s += ')';
  return s;
}

}  // namespace kv::platform
