/*
 * Downloads one HTTPS resource into memory with libcurl, and formats the durations, sizes and
 * statuses that its error texts use. fetch drives a single easy handle through a multi handle so
 * that, between polls, it can check a total deadline and a minimum-throughput window. The body
 * arrives through on_body into a Sink, which also records a non-2xx status or an oversized body.
 * After the loop, the recorded conditions become one error text in a fixed order: lateness, stall,
 * HTTP status, size, redirect protocol, then libcurl's own error.
 */
#include "updates/transfer.hpp"

#include <curl/curl.h>

#include <memory>

#include "base/clock.hpp"
#include "base/fatal.hpp"
#include "lib/app_config.hpp"

namespace kv::updates {

namespace {

// The static runs curl_global_init once; a failure is reported through fatal on every later call.
void ensure_curl() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) fatal("libcurl could not be initialised");
}

// Deleters let unique_ptr release each libcurl object on every return path of fetch.
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// State shared between fetch and on_body through CURLOPT_WRITEDATA.
struct Sink {
  CURL* easy = nullptr;
  u64 max_bytes = 0;
  std::string body;
  long bad_status = 0;  // a status outside 2xx seen before the body
  bool too_large = false;
  // Set on the first body callback, when the status and declared length are read once.
  bool started = false;
};

bool success_status(long status) { return status >= 200 && status <= 299; }

// Returning fewer bytes than delivered makes libcurl abort the transfer with a write error; fetch
// then reports the reason recorded in the sink.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (!sink.started) {
    sink.started = true;
    long status = 0;
    curl_easy_getinfo(sink.easy, CURLINFO_RESPONSE_CODE, &status);
    // An error page is not read: its status says all there is to say.
    if (!success_status(status)) {
      sink.bad_status = status;
      return 0;
    }
    // The buffer is reserved only for a positive declared length within the cap, so an oversized
    // or absent length reserves nothing.
    curl_off_t length = -1;
    if (curl_easy_getinfo(sink.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
        static_cast<u64>(length) <= sink.max_bytes)
      sink.body.reserve(static_cast<std::size_t>(length));
  }
  // Checked before appending: with max_bytes 1000, body 900 and a chunk of 200, the chunk is
  // refused and too_large set.
  if (sink.body.size() + n > sink.max_bytes) {
    sink.too_large = true;
    return 0;
  }
  sink.body.append(data, n);
  return n;
}

}  // namespace

std::string duration_text(std::chrono::milliseconds ms) {
  // Examples: 120000 gives "2 min", 1500 gives "1500 ms", and 0 skips the minute case and gives "0
  // s".
  if (ms.count() > 0 && ms.count() % 60'000 == 0) return std::to_string(ms.count() / 60'000) + " min";
  if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000) + " s";
  return std::to_string(ms.count()) + " ms";
}

std::string size_text(u64 bytes) {
  // Exact multiples only: 2097152 gives "2 MiB", 1536 falls through both cases to "1536 bytes",
  // and 1 gives "1 byte".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string status_text(long status) {
  const char* phrase = nullptr;
  switch (status) {
    case 100: phrase = "Continue"; break;
    case 101: phrase = "Switching Protocols"; break;
    case 200: phrase = "OK"; break;
    case 201: phrase = "Created"; break;
    case 202: phrase = "Accepted"; break;
    case 203: phrase = "Non-Authoritative Information"; break;
    case 204: phrase = "No Content"; break;
    case 205: phrase = "Reset Content"; break;
    case 206: phrase = "Partial Content"; break;
    case 300: phrase = "Multiple Choices"; break;
    case 301: phrase = "Moved Permanently"; break;
    case 302: phrase = "Found"; break;
    case 303: phrase = "See Other"; break;
    case 304: phrase = "Not Modified"; break;
    case 305: phrase = "Use Proxy"; break;
    case 307: phrase = "Temporary Redirect"; break;
    case 308: phrase = "Permanent Redirect"; break;
    case 400: phrase = "Bad Request"; break;
    case 401: phrase = "Unauthorized"; break;
    case 402: phrase = "Payment Required"; break;
    case 403: phrase = "Forbidden"; break;
    case 404: phrase = "Not Found"; break;
    case 405: phrase = "Method Not Allowed"; break;
    case 406: phrase = "Not Acceptable"; break;
    case 407: phrase = "Proxy Authentication Required"; break;
    case 408: phrase = "Request Timeout"; break;
    case 409: phrase = "Conflict"; break;
    case 410: phrase = "Gone"; break;
    case 411: phrase = "Length Required"; break;
    case 412: phrase = "Precondition Failed"; break;
    case 413: phrase = "Content Too Large"; break;
    case 414: phrase = "URI Too Long"; break;
    case 415: phrase = "Unsupported Media Type"; break;
    case 416: phrase = "Range Not Satisfiable"; break;
    case 417: phrase = "Expectation Failed"; break;
    case 421: phrase = "Misdirected Request"; break;
    case 422: phrase = "Unprocessable Content"; break;
    case 425: phrase = "Too Early"; break;
    case 426: phrase = "Upgrade Required"; break;
    case 428: phrase = "Precondition Required"; break;
    case 429: phrase = "Too Many Requests"; break;
    case 431: phrase = "Request Header Fields Too Large"; break;
    case 451: phrase = "Unavailable For Legal Reasons"; break;
    case 500: phrase = "Internal Server Error"; break;
    case 501: phrase = "Not Implemented"; break;
    case 502: phrase = "Bad Gateway"; break;
    case 503: phrase = "Service Unavailable"; break;
    case 504: phrase = "Gateway Timeout"; break;
    case 505: phrase = "HTTP Version Not Supported"; break;
    case 511: phrase = "Network Authentication Required"; break;
    default: break;
  }
  // A code without a phrase, such as 599, is shown as the number alone.
  std::string out = std::to_string(status);
  if (phrase) {
    out += ' ';
    out += phrase;
  }
  return out;
}

std::expected<std::string, std::string> fetch(const TransferRequest& request) {
  // Checked before libcurl starts; the protocol options below keep redirects on HTTPS as well.
  if (!request.url.starts_with("https://"))
    return std::unexpected("only HTTPS addresses are allowed, not " + request.url);
  ensure_curl();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return std::unexpected("cannot download " + request.what + ": libcurl could not start");

  const auto& limits = request.limits;
  Sink sink;
  sink.easy = easy.get();
  sink.max_bytes = limits.max_bytes;
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
  const std::string agent = "kestavo/" + std::string(lib::app_version);

  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.max_redirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) {
    // Only these authorities: the system's are not added to them.
    curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
    // Without clearing CAPATH, a built-in certificate folder could still add authorities beside
    // ca_file.
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  // Lets libcurl refuse early when the declared length is already too large; on_body enforces the
  // same cap for bodies without one.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps libcurl from using signals for timeouts, as it may be called off the main thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_multi_add_handle(multi.get(), c);

  // Each stall window must bring its share of bytes; the check runs whatever the sockets do.
  const u64 window_ms = static_cast<u64>(limits.stall_window.count());
  // Example: 1000 bytes per second over a 30000 ms window requires 30000 new bytes per window.
  const u64 window_min = limits.min_bytes_per_second * window_ms / 1000;
  const MonoTime deadline = mono_now() + limits.deadline;
  MonoTime window_start = mono_now();
  u64 window_bytes = 0;
  bool stalled = false;
  bool late = false;
  int running = 1;
  while (running) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (!running) break;
    // Waits at most 100 ms, so the deadline and stall checks run even when no socket is active.
    curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    const MonoTime now = mono_now();
    if (now >= deadline) {
      late = true;
      break;
    }
    // Each full window compares the bytes gained since window_bytes with window_min, then starts a
    // new window from the current body size.
    if (now - window_start >= limits.stall_window) {
      if (sink.body.size() - window_bytes < window_min) {
        stalled = true;
        break;
      }
      window_start = now;
      window_bytes = sink.body.size();
    }
  }
  CURLcode result = CURLE_OK;
  int queued = 0;
  // One handle means at most one DONE message; a loop ended by a failed curl_multi_perform without
  // one counts as a receive error.
  if (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued); msg && msg->msg == CURLMSG_DONE)
    result = msg->data.result;
  else if (!stalled && !late)
    result = CURLE_RECV_ERROR;
  curl_multi_remove_handle(multi.get(), c);

  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (late) return std::unexpected(request.what + " took longer than " + duration_text(limits.deadline) + " to arrive");
  if (stalled)
    return std::unexpected(request.what + " stalled: less than " + size_text(limits.min_bytes_per_second) +
                           " per second for " + duration_text(limits.stall_window));
  // A status seen by on_body wins; otherwise an error reply with an empty body never reaches
  // on_body and is caught from the final status here.
  if (sink.bad_status != 0 || (result == CURLE_OK && !success_status(status)))
    return std::unexpected(request.status_error + " " + status_text(sink.bad_status != 0 ? sink.bad_status : status));
  // too_large comes from on_body's refusal, FILESIZE_EXCEEDED from the limit set on libcurl; both
  // report the same size.
  if (sink.too_large || result == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(request.what + " is larger than " + size_text(limits.max_bytes));
  // The first address was already checked as HTTPS, so this code means a redirect led to another
  // protocol.
  if (result == CURLE_UNSUPPORTED_PROTOCOL)
    return std::unexpected("only HTTPS addresses are allowed: " + request.what + " was redirected elsewhere");
  if (result != CURLE_OK) {
    // libcurl's error buffer holds a more specific message when it filled one; otherwise the
    // generic text for the code is used.
    std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result);
    return std::unexpected("cannot download " + request.what + ": " + detail);
  }
  return std::move(sink.body);
}

}  // namespace kv::updates
