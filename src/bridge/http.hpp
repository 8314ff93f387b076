// The bridge's view of HTTP: requests and responses as plain values, independent of the server
// library, and the two-step contract between the connection threads and the thread "bridge".
//
// A request is handled in two steps, both on the thread "bridge", one request at a time:
// `admit` sees only the head (method, target, headers) and either answers at once or asks for
// the body with a size limit; the connection thread then reads at most that much and hands the
// body to `serve`. So the Host, origin and token checks always run before a byte of the body is
// read, and a slow or oversized upload never holds up the thread that serves.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/text.hpp"
#include "json/json.hpp"

namespace kv::bridge {

struct Header {
  std::string name;
  std::string value;
};
using HeaderList = std::vector<Header>;

// The value of the first header whose name equals name with ASCII letter case ignored.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

struct HttpRequest {
  std::string method;
  std::string target;  // as sent, query included
  HeaderList headers;  // in arrival order, values as sent (an empty one too)
};

// Reads a request head (the request line, the header lines and the empty line that ends them)
// exactly as it was sent: header values keep every byte but the blanks around them, and a header
// with an empty value is a header. Anything HTTP/1.1 does not allow in a head is refused (none):
// a line not ended by CR LF, a CR or LF on its own, a header line folded onto the next, white
// space before a header's colon, a name that is not a token, a NUL in a value.
std::optional<HttpRequest> parse_request_head(std::string_view head);

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  HeaderList headers;  // besides Content-Type and what the server library adds
  // What the request left behind that only needs freeing; the server lets it go after the answer
  // is sent. Freeing a large JSON document costs about as much as parsing it.
  std::shared_ptr<const void> release_after_sending;
};

// A compact JSON body with Content-Type "application/json".
HttpResponse respond_json(int status, const json::Value& value);
HttpResponse respond_json_text(int status, std::string json_text);

// The head asks for the body: at most limit bytes; a longer one is not read at all.
struct ReadBody {
  std::size_t limit = 0;
};
using Admission = std::variant<HttpResponse, ReadBody>;

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // Everything that can be decided from the head.
  virtual Admission admit(const HttpRequest& request) = 0;
  // A request that asked for its body. body is empty when the request had none, and absent when
  // it could not be read: longer than the limit, broken framing, or the client failed.
  virtual HttpResponse serve(const HttpRequest& request, std::optional<std::string> body) = 0;
};

}  // namespace kv::bridge
