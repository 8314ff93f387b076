// The bridge protocol: the Host check, the origin policy with its CORS headers, the token check
// and the routes GET /ping, GET /gallery-sets, POST /pair, POST /capture, POST /sync-done,
// POST /sync-blocked and OPTIONS, with what each does to the bridge state and the club record.
//
// Runs on the thread "bridge" only (see bridge/http.hpp for the two steps of a request). The
// bridge-state lock and the club-record lock are taken one after the other, never together;
// events and notices go out after both are released and before the answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_handle.hpp"
#include "bridge/http.hpp"
#include "bridge/pairing.hpp"
#include "bridge/sync.hpp"
#include "gallery/observations.hpp"
#include "store/capture.hpp"
#include "store/store.hpp"

namespace kv::bridge {

// A body longer than this is not read (20 MiB); POST /pair takes far less.
inline constexpr std::size_t max_body_bytes = 20 * 1024 * 1024;
inline constexpr std::size_t max_pair_body_bytes = 4 * 1024;

enum class Route { ping, gallery_sets, pair, capture, sync_done, sync_blocked, options, not_found };

// The route of a method and a request target (cut at its first "?"; exact, case-sensitive).
Route route_of(std::string_view method, std::string_view target);

// Whether an Origin value is a browser extension's (byte-exact prefixes).
bool is_extension_origin(std::string_view origin);

// The "at" member of a body when it is an object and "at" a non-negative integer.
std::optional<u64> body_at(const json::Value& body);

// The body as one JSON value; none when it is missing, empty or not JSON.
std::optional<json::Value> read_json_body(const std::optional<std::string>& body);

// A POST /capture body, read in one pass without building a document.
struct CaptureBody {
  std::string url;                // the "url" member when it is a string, else ""
  std::optional<u64> at;          // as body_at finds it
  store::CaptureContent content;  // what the "body" member holds for that url
  // The "body" member's JSON text for the archive: as it was sent when that is compact (points
  // into the text read), else written out again (for a Web App capture: only those are archived).
  std::optional<std::string_view> body_as_sent;
  std::string body_written = "null";
  std::string_view archive_body() const { return body_as_sent ? *body_as_sent : std::string_view(body_written); }
};
// None when the text is not one JSON value as json::parse takes it.
std::optional<CaptureBody> read_capture_body(std::string_view text);

// The text with Unicode white space removed at both ends.
std::string_view trim_unicode_space(std::string_view s);

struct BridgeContext {
  AppHandle& app;
  store::StoreHandle store;
  BridgeHandle bridge;
  u16 port = bridge_port;  // the Host header must name this port
  ReproveFirstOwnerFacts reprove = gallery::reprove_first_owner_facts;
};

class BridgeRoutes final : public RequestHandler {
 public:
  explicit BridgeRoutes(BridgeContext context) : ctx_(std::move(context)) {}

  Admission admit(const HttpRequest& request) override;
  HttpResponse serve(const HttpRequest& request, std::optional<std::string> body) override;

  // Both steps at once, for callers that already hold the whole request.
  HttpResponse handle(const HttpRequest& request, std::optional<std::string> body);

 private:
  HttpResponse ping(bool authorised, std::string locale);
  HttpResponse pair(const std::optional<std::string>& body);
  HttpResponse capture(const std::optional<std::string>& body);
  HttpResponse sync_done(const std::optional<std::string>& body);
  HttpResponse sync_blocked(const std::optional<std::string>& body);
  void dispatch(const BridgeEvent& event);

  BridgeContext ctx_;
};

}  // namespace kv::bridge
