/*
 * Turns one bridge request into an answer in two steps. admit checks the Host, the origin and the
 * token from the head alone, and either answers at once or asks for the body with a byte limit.
 * serve then checks the token again and runs the POST handler. handle does both steps for a
 * request that is already whole. Each handler works under the bridge-state lock
 * (ctx_.bridge->with) or the record lock (ctx_.store->lock) in its own scope, and dispatches its
 * events only after that scope closes. read_capture_body reads the capture body in a single
 * streaming pass.
 */
#include "bridge/routes.hpp"

#include "base/clock.hpp"
#include "base/text.hpp"
#include "bridge/set_list.hpp"
#include "json/pull.hpp"
#include "store/capture.hpp"
#include "store/sync.hpp"
#include "store/sync_summary.hpp"

namespace kv::bridge {

namespace {

// Every rejection takes this shape: the given status and a JSON object {"error": code}.
HttpResponse refusal(int status, std::string_view code) {
  json::Value body = json::Value::object();
  body["error"] = code;
  return respond_json(status, body);
}

json::Value object_with(std::string_view name, json::Value value) {
  json::Value v = json::Value::object();
  v[name] = std::move(value);
  return v;
}

// Only these routes need a paired token; ping, pair and OPTIONS answer without one, and ping
// reports whether the token matched.
bool needs_token(Route route) {
  return route == Route::gallery_sets || route == Route::capture || route == Route::sync_done ||
         route == Route::sync_blocked;
}

// The Host a page reached us under: a page of another site that had its name resolved to
// 127.0.0.1 (DNS rebinding) names its own host here.
bool host_allowed(const HttpRequest& request, u16 port) {
  const auto host = find_header(request.headers, "Host");
  if (!host) return false;
  const std::string suffix = ":" + std::to_string(port);
  if (!host->ends_with(suffix)) return false;
  const std::string_view name = host->substr(0, host->size() - suffix.size());
  return name == "127.0.0.1" || ascii_iequals(name, "localhost");
}

enum class Origin { none, extension, refused };

// The origin policy. A request without Origin comes from the extension's background or from a
// program; one that a browser marks as sent from a web page (Sec-Fetch-Site other than "none")
// is treated like a page's request.
Origin classify_origin(const HttpRequest& request) {
  const auto origin = find_header(request.headers, "Origin");
  if (!origin) {
    const auto site = find_header(request.headers, "Sec-Fetch-Site");
    // With no Origin, a Sec-Fetch-Site that is missing or exactly "none" counts as no origin; any
    // other value is refused.
    return (site && *site != "none") ? Origin::refused : Origin::none;
  }
  return is_extension_origin(*origin) ? Origin::extension : Origin::refused;
}

HttpResponse with_cors(HttpResponse response, const HttpRequest& request) {
  // Dereferences Origin unchecked, so it must be called only after classify_origin returned
  // extension, which needs that header; the exact origin is echoed back.
  response.headers.push_back({"Access-Control-Allow-Origin", std::string(*find_header(request.headers, "Origin"))});
  response.headers.push_back({"Access-Control-Allow-Methods", "GET, POST, OPTIONS"});
  response.headers.push_back({"Access-Control-Allow-Headers", "Content-Type, X-KVX-Token, X-KVX-Version"});
  response.headers.push_back({"Access-Control-Allow-Private-Network", "true"});
  response.headers.push_back({"Access-Control-Max-Age", "600"});
  response.headers.push_back({"Vary", "Origin"});
  return response;
}

// Unicode White_Space, the set a trim of text removes.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// n comes from utf8_sequence_length and s must hold at least n bytes; the mask keeps the lead
// byte's payload bits. Example "\xC2\xA0", n=2: 0xC2 & 0x1F = 0x02, then (0x02 << 6) | (0xA0 &
// 0x3F) = 0xA0.
char32_t decode_at(std::string_view s, std::size_t n) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (n == 1) return b(0);
  char32_t cp = b(0) & (0xFF >> (n + 1));
  for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (b(i) & 0x3F);
  return cp;
}

}  // namespace

Route route_of(std::string_view method, std::string_view target) {
  // The query is dropped before matching, so "/ping?x=1" routes as "/ping"; with no "?", find
  // gives npos and the whole target is kept.
  const std::string_view path = target.substr(0, target.find('?'));
  // OPTIONS matches any path, so a preflight for every route gets the same answer.
  if (method == "OPTIONS") return Route::options;
  if (method == "GET") {
    if (path == "/ping") return Route::ping;
    if (path == "/gallery-sets") return Route::gallery_sets;
  } else if (method == "POST") {
    if (path == "/pair") return Route::pair;
    if (path == "/capture") return Route::capture;
    if (path == "/sync-done") return Route::sync_done;
    if (path == "/sync-blocked") return Route::sync_blocked;
  }
  return Route::not_found;
}

bool is_extension_origin(std::string_view origin) {
  return origin.starts_with("chrome-extension://") || origin.starts_with("moz-extension://");
}

std::optional<u64> body_at(const json::Value& body) {
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find("at");
  // Negative numbers and floats are not unsigned, so they give none; callers then use the current
  // time.
  if (it == body.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<u64>();
}

std::optional<json::Value> read_json_body(const std::optional<std::string>& body) {
  // An empty body counts as missing, so it is never passed to the parser.
  if (!body || body->empty()) return std::nullopt;
  auto value = json::parse(*body);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Members may come in any order. The "body" member can only be read once the url is known, so a
// body that precedes "url" is skipped on the first pass and its raw text span is read again after
// the object ends.
std::optional<CaptureBody> read_capture_body(std::string_view text) {
  CaptureBody b;
  json::StrictCursor in(text);
  bool url_read = false;
  std::optional<std::string_view> body;  // its text, when it came before the url
  bool compact = true;
  try {
    if (in.peek() == '{') {
      in.object([&](std::string_view name) {
        if (name == "url") {
          // A non-string url is skipped and leaves url empty, but still counts as read, so a later
          // body is read for the empty url.
          if (in.peek() == '"') b.url = in.string();
          else in.skip();
          url_read = true;
        } else if (name == "at") {
          // Objects and arrays under "at" are skipped, so they leave at unset.
          if (in.peek() == '{' || in.peek() == '[') in.skip();
          else b.at = in.scalar().unsigned_number;
        } else if (name == "body") {
          // The peek comes before taking position, so start marks the value itself rather than the
          // text in front of it.
          in.peek();
          const char* start = in.position();
          in.clear_spaced();
          if (url_read) b.content = store::read_capture_content(in, b.url);
          else in.skip();
          // spaced reports whether the value's text held white space since clear_spaced; compact
          // text can go to the archive as it was sent.
          compact = !in.spaced();
          body = std::string_view(start, static_cast<std::size_t>(in.position() - start));
          if (url_read) b.body_as_sent = body;
        } else {
          in.skip();
        }
      });
    } else {
      in.skip();
    }
    // Trailing text raises a ReadError, and the catch turns it into none.
    if (!in.at_end()) in.syntax("unexpected text after the value");
    // body_as_sent is still unset only when the body member came before the url.
    if (body && !b.body_as_sent) {
      // The body came first: read again now that the url is known. (The text has passed.)
      json::StrictCursor again(*body);
      b.content = store::read_capture_content(again, b.url);
      b.body_as_sent = body;
    }
  } catch (const json::ReadError&) {
    return std::nullopt;
  }
  // Only a Web App capture is archived.
  if (!compact && store::from_web_app(b.url)) {
    b.body_written = json::dump(*json::parse(*b.body_as_sent));
    b.body_as_sent.reset();
  }
  return b;
}

std::string_view trim_unicode_space(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = utf8_sequence_length(s);
    // The loop stops at the first byte that does not start a valid sequence, so invalid UTF-8 is
    // never trimmed.
    if (n == 0 || !is_unicode_space(decode_at(s, n))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Step back to the start of the last sequence (at most three continuation bytes).
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const std::string_view last = s.substr(start);
    const std::size_t n = utf8_sequence_length(last);
    // Stop when the bytes stepped back over do not form exactly one sequence. Example
    // "a\xE3\x80\x80": start moves from 3 to 1, n=3, the code point is 0x3000, and it is removed.
    if (n != last.size() || !is_unicode_space(decode_at(last, n))) break;
    s.remove_suffix(n);
  }
  return s;
}

// ---------------------------------------------------------------------------------------------

Admission BridgeRoutes::admit(const HttpRequest& request) {
  // Host and origin refusals are made before CORS is set up, so they carry no CORS headers.
  if (!host_allowed(request, ctx_.port)) return refusal(403, "wrong_host");
  const Origin origin = classify_origin(request);
  if (origin == Origin::refused) return refusal(403, "extension_only");
  const auto finish = [&](HttpResponse r) -> Admission {
    return origin == Origin::extension ? with_cors(std::move(r), request) : std::move(r);
  };

  const Route route = route_of(request.method, request.target);
  const auto token = find_header(request.headers, "X-KVX-Token");
  const auto version = find_header(request.headers, "X-KVX-Version");
  bool authorised = false;
  std::string locale;
  // One hold of the bridge-state lock covers the token check, the version note and the ping note;
  // locale is copied out so ping runs after the lock is released.
  ctx_.bridge->with([&](BridgeState& state) {
    authorised = token_matches(state, token);
    note_extension_version(state, version, authorised);
    if (route == Route::ping) {
      note_ping(state, authorised);
      locale = state.locale;
    }
  });

  // OPTIONS and unknown routes are answered before the token check, so a preflight works even
  // before pairing.
  switch (route) {
    case Route::options: {
      HttpResponse r;
      r.status = 204;
      r.content_type = "text/plain; charset=UTF-8";
      return finish(std::move(r));
    }
    case Route::not_found: return finish(refusal(404, "not_found"));
    default: break;
  }
  if (needs_token(route) && !authorised) return finish(refusal(401, "not_paired"));
  switch (route) {
    case Route::ping: return finish(ping(authorised, std::move(locale)));
    case Route::gallery_sets:
      return finish(respond_json(200, gallery_set_entries(gallery_set_filters(gallery_sets::set_database()))));
    // Only POST routes get this far: pair with the small limit, and capture, sync-done and
    // sync-blocked with max_body_bytes.
    case Route::pair: return ReadBody{max_pair_body_bytes};
    default: return ReadBody{max_body_bytes};
  }
}

HttpResponse BridgeRoutes::serve(const HttpRequest& request, std::optional<std::string> body) {
  const Route route = route_of(request.method, request.target);
  HttpResponse response;
  // The body was read after the token check; a pairing or unpairing meanwhile voids it.
  const bool still_authorised = !needs_token(route) || ctx_.bridge->with([&](BridgeState& state) {
    return token_matches(state, find_header(request.headers, "X-KVX-Token"));
  });
  if (!still_authorised) {
    response = refusal(401, "not_paired");
  } else {
    switch (route) {
      case Route::pair: response = pair(body); break;
      case Route::capture: response = capture(body); break;
      case Route::sync_done: response = sync_done(body); break;
      case Route::sync_blocked: response = sync_blocked(body); break;
      default: response = refusal(404, "not_found"); break;
    }
  }
  // The origin is classified again because serve has no access to what admit decided.
  return classify_origin(request) == Origin::extension ? with_cors(std::move(response), request) : response;
}

HttpResponse BridgeRoutes::handle(const HttpRequest& request, std::optional<std::string> body) {
  Admission admission = admit(request);
  if (auto* response = std::get_if<HttpResponse>(&admission)) return std::move(*response);
  // A body over the limit becomes none, which the handlers treat as missing; capture, for example,
  // answers 400 invalid_json.
  if (body && body->size() > std::get<ReadBody>(admission).limit) body.reset();
  return serve(request, std::move(body));
}

void BridgeRoutes::dispatch(const BridgeEvent& event) { dispatch_bridge_event(ctx_.app, *ctx_.store, event, ctx_.reprove); }

HttpResponse BridgeRoutes::ping(bool authorised, std::string locale) {
  json::Value reply = json::Value::object();
  reply["app"] = "kestavo";
  // Until proven otherwise the sync fields stay false/false/null; they are read from the record
  // only for an authorised caller.
  reply["authorized"] = authorised;
  reply["locale"] = std::move(locale);
  reply["extension_latest"] = extension_latest();
  reply["sync_active"] = false;
  reply["abort"] = false;
  reply["synced_at"] = nullptr;
  if (authorised) {
    auto record = ctx_.store->lock();
    reply["sync_active"] = record->sync_active;
    reply["abort"] = record->sync_abort;
    if (const auto at = record->snapshot.synced_at) reply["synced_at"] = *at;
  }
  return respond_json(200, reply);
}

HttpResponse BridgeRoutes::pair(const std::optional<std::string>& body) {
  const auto value = read_json_body(body);
  std::optional<std::string_view> code;  // points into value
  if (value && value->is_object()) {
    // code points into value, which lives until this function returns, so try_pair sees valid
    // text.
    if (const auto it = value->find("code"); it != value->end() && it->is_string())
      code = trim_unicode_space(it->get_ref<const std::string&>());
  }
  const auto token = ctx_.bridge->with([&](BridgeState& state) { return try_pair(state, code); });
  if (!token) return refusal(401, "wrong_code");
  // Paired is dispatched only after the bridge-state lock is released and only on success.
  dispatch(event::Paired{});
  return respond_json(200, object_with("token", *token));
}

HttpResponse BridgeRoutes::capture(const std::optional<std::string>& body) {
  auto request = body ? read_capture_body(*body) : std::nullopt;
  if (!request) return refusal(400, "invalid_json");
  const std::string& url = request->url;
  const u64 at = request->at.value_or(now_ms());

  bool resumed = false;
  std::optional<json::Value> notice;
  store::SyncSummary summary;
  u64 items = 0;
  {
    auto record = ctx_.store->lock();
    // A capture of the extension's club pages shows the user is signed in again.
    if (url.starts_with("kvx://club/")) {
      // resumed is true only when a block was actually cleared, so Resumed is not sent on every
      // club capture.
      resumed = record->block_reason.has_value();
      record->block_reason.reset();
    }
    items = store::merge_capture_content(*record, url, request->content, at, request->archive_body());
    notice = capture_progress_notice(capture_counts_for_progress(*record, url), *record, url);
    summary = store::build_sync_summary(*record);
  }
  if (resumed) dispatch(event::Resumed{});
  if (notice) dispatch(event::Progress{std::move(*notice)});
  // Update is dispatched on every capture, even when no items were merged.
  dispatch(event::Update{summary});
  HttpResponse response = respond_json(200, object_with("items", items));
  // The parsed content is kept alive in the response and freed only once the answer has been
  // written.
  response.release_after_sending = std::make_shared<const store::CaptureContent>(std::move(request->content));
  return response;
}

HttpResponse BridgeRoutes::sync_done(const std::optional<std::string>& body) {
  const auto value = read_json_body(body);
  // A missing, non-JSON or badly typed "at" falls back to the current time.
  const u64 at = (value ? body_at(*value) : std::nullopt).value_or(now_ms());
  store::SyncSummary summary;
  {
    auto record = ctx_.store->lock();
    store::finish_sync(*record, at);
    summary = store::build_sync_summary(*record);
  }
  dispatch(event::Done{summary});
  return respond_json(200, store::sync_summary_value(summary));
}

HttpResponse BridgeRoutes::sync_blocked(const std::optional<std::string>& body) {
  std::string reason = "not_signed_in";
  if (const auto value = read_json_body(body); value && value->is_object()) {
    // Any reason other than exactly "webapp_not_ready", a missing one included, is recorded as
    // "not_signed_in".
    if (const auto it = value->find("reason"); it != value->end() && *it == "webapp_not_ready") reason = "webapp_not_ready";
  }
  {
    auto record = ctx_.store->lock();
    // The block is stored only while a sync is active, but Blocked is dispatched in every case.
    if (record->sync_active) record->block_reason = reason;
  }
  dispatch(event::Blocked{reason});
  return respond_json(200, object_with("ok", true));
}

}  // namespace kv::bridge
