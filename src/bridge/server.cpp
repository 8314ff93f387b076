#include "bridge/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <semaphore>

#include "base/clock.hpp"
#include "base/fatal.hpp"
#include "base/fs.hpp"
#include "base/thread.hpp"

namespace kv::bridge {

// ---------------------------------------------------------------------------------------------
// Listener

Listener::Listener(Listener&& o) noexcept : fd_(std::exchange(o.fd_, -1)), port_(o.port_) {}

Listener& Listener::operator=(Listener&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    port_ = o.port_;
  }
  return *this;
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

int Listener::release() { return std::exchange(fd_, -1); }

std::expected<Listener, std::string> bind_listener(u16 port) {
  const auto failed = [port](int err) {
    return std::unexpected("bridge_port_in_use:" + std::to_string(port) + " (" + os_error_text(err) + ")");
  };
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed(errno);
  Listener listener(fd, port);
  // Rebinding right after a restart must not wait for old connections in TIME_WAIT. The
  // library's default would also set SO_REUSEPORT, which lets another program of the same user
  // bind the port beside us and take our connections; that is left out.
  const int yes = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return failed(errno);
  if (::listen(fd, listen_backlog) != 0) return failed(errno);
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return failed(errno);
  return Listener(listener.release(), ntohs(addr.sin_port));
}

namespace {

// ---------------------------------------------------------------------------------------------
// The queue between the connection threads and the thread "bridge"

struct Job {
  const HttpRequest* request = nullptr;
  std::optional<std::string>* body = nullptr;  // null: the head step
  Admission admission;
  HttpResponse response;
  std::binary_semaphore done{0};
};

HttpResponse unavailable() { return respond_json_text(503, R"({"error":"unavailable"})"); }

class WorkQueue {
 public:
  // Connection threads: hands the job over and waits until the thread "bridge" has done it.
  void run(Job& job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(&job);
    }
    cv_.notify_one();
    job.done.acquire();
  }

  void open(std::shared_ptr<RequestHandler> handler) {
    {
      std::lock_guard lock(mutex_);
      if (handler_) fatal("the bridge was opened twice");
      handler_ = std::move(handler);
    }
    cv_.notify_one();
  }

  // From now on work that finds no handler is refused instead of waiting for one.
  void begin_stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_one();
  }

  // No more work can arrive; the serving loop ends once the queue is empty.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    cv_.notify_one();
  }

  std::size_t size() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }

  // The body of the thread "bridge".
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return (!jobs_.empty() && (handler_ || stopping_)) || (finished_ && jobs_.empty()); });
      if (jobs_.empty()) return;
      Job* job = jobs_.front();
      jobs_.pop_front();
      const std::shared_ptr<RequestHandler> handler = handler_;
      lock.unlock();
      if (!handler) {
        job->admission = unavailable();
        job->response = unavailable();
      } else if (job->body) {
        job->response = handler->serve(*job->request, std::move(*job->body));
      } else {
        job->admission = handler->admit(*job->request);
      }
      job->done.release();
      lock.lock();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job*> jobs_;
  std::shared_ptr<RequestHandler> handler_;
  bool stopping_ = false;
  bool finished_ = false;
};

// ---------------------------------------------------------------------------------------------
// One request in flight on a connection thread

struct Exchange {
  HttpRequest request;
  std::optional<Admission> admission;
  std::optional<u64> content_length;
  bool chunked = false;
  bool bad_framing = false;  // a length or transfer coding we cannot trust
  bool close_after = false;  // the connection cannot carry another request
  std::shared_ptr<const void> release_after_sending;  // freed once the answer is written
  bool head_taken = false;   // the head parsed; otherwise the library refused it on its own
  bool malformed = false;    // the library took a head that HTTP/1.1 does not allow

  // Whether bytes of this request may still be unread after the answer. After a malformed head
  // nothing on the connection can be framed.
  bool body_follows() const { return malformed || chunked || bad_framing || content_length.value_or(0) > 0; }
};

thread_local Exchange* t_exchange = nullptr;

std::optional<u64> parse_length(std::string_view s) {
  u64 n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return n;
}

// Takes the head over and settles how its body is framed. The request is read from the head's
// bytes as they arrived, not from the library's request: the library drops a header whose value
// is empty and percent-decodes every value, and the Host, origin, token and version checks must
// see exactly what was sent. The library's own reading of the head only steers its connection
// handling (keep-alive, "100 Continue"); the body is read only where both readings agree.
void take_head(httplib::Request& req, std::string_view raw_head, Exchange& ex) {
  ex.head_taken = true;
  // The answers are small JSON on loopback: byte ranges and compression would only cost time.
  req.ranges.clear();
  req.headers.erase("Accept-Encoding");

  auto request = parse_request_head(raw_head);
  if (!request) {
    ex.malformed = true;
    return;
  }
  ex.request = std::move(*request);

  const HeaderList& headers = ex.request.headers;
  const auto te = find_header(headers, "Transfer-Encoding");
  const auto lengths = std::count_if(headers.begin(), headers.end(),
                                     [](const Header& h) { return ascii_iequals(h.name, "Content-Length"); });
  if (te) {
    // The library reads a body as chunked only when the coding is exactly "chunked".
    ex.chunked = ascii_iequals(*te, "chunked");
    ex.bad_framing = !ex.chunked || lengths > 0;
  } else if (lengths > 1) {
    ex.bad_framing = true;
  } else if (lengths == 1) {
    ex.content_length = parse_length(*find_header(headers, "Content-Length"));
    ex.bad_framing = !ex.content_length;
  }
}

// Tells the library to answer with "Connection: close"; the loop below then ends the connection.
void close_after(const httplib::Request& req, Exchange& ex) {
  ex.close_after = true;
  // The library writes the close header from the request's own Connection header. The object
  // is the library's non-const local, handed to the handlers as const.
  auto& mutable_req = const_cast<httplib::Request&>(req);
  mutable_req.headers.erase("Connection");
  mutable_req.set_header("Connection", "close");
}

void fill(httplib::Response& res, HttpResponse r) {
  if (t_exchange) t_exchange->release_after_sending = std::move(r.release_after_sending);
  res.status = r.status;
  for (const auto& h : r.headers) res.set_header(h.name, h.value);
  res.body = std::move(r.body);
  if (!r.content_type.empty()) res.set_header("Content-Type", r.content_type);
}

// The answer to a head that HTTP/1.1 does not allow: a bare 400, as the library gives a head it
// cannot read at all.
HttpResponse bad_request() {
  HttpResponse r;
  r.status = 400;
  return r;
}

// ---------------------------------------------------------------------------------------------
// The socket of one connection, with the limits the library's own stream lacks

enum class Ready { yes, timeout, stopped, failed };

class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int sock, int wake_fd, const ServerLimits& limits)
      : sock_(sock), wake_fd_(wake_fd), limits_(limits) {}

  bool is_readable() const override { return off_ < len_ || wait(POLLIN, limits_.idle_timeout) == Ready::yes; }
  bool is_writable() const override { return wait(POLLOUT, limits_.write_timeout) == Ready::yes; }

  ssize_t read(char* ptr, std::size_t size) override {
    if (size == 0) return 0;
    if (off_ == len_) {
      if (wait(POLLIN, limits_.idle_timeout) != Ready::yes) return -1;
      ssize_t n;
      do n = ::recv(sock_, buf_.data(), buf_.size(), 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      off_ = 0;
      len_ = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(size, len_ - off_);
    if (in_head_) {
      // A request line and headers beyond the limit are refused before they fill memory.
      if (head_.size() >= limits_.head_bytes) return -1;
      n = std::min(n, limits_.head_bytes - head_.size());
      head_.append(buf_.data() + off_, n);
    }
    std::memcpy(ptr, buf_.data() + off_, n);
    off_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (wait(POLLOUT, limits_.write_timeout) != Ready::yes) return -1;
    ssize_t n;
    do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return sock_; }

  // Waits for the next request on a kept-alive connection.
  bool next_request_ready() const { return off_ < len_ || wait(POLLIN, limits_.idle_timeout) == Ready::yes; }
  void begin_head() {
    in_head_ = true;
    head_.clear();
  }
  // The head's bytes as the library read them, up to the empty line that ends it.
  std::string_view end_head() {
    in_head_ = false;
    return head_;
  }

 private:
  Ready wait(short events, std::chrono::milliseconds timeout) const {
    pollfd fds[2] = {{sock_, events, 0}, {wake_fd_, POLLIN, 0}};
    for (;;) {
      const int n = ::poll(fds, 2, static_cast<int>(timeout.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Ready::failed;
      if (n == 0) return Ready::timeout;
      if (fds[1].revents) return Ready::stopped;
      // A hang-up still lets the last bytes be read; recv reports the end itself.
      return (fds[0].revents & (events | POLLHUP)) ? Ready::yes : Ready::failed;
    }
  }

  void address(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (query(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) return;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text)) ip = text;
    port = ntohs(addr.sin_port);
  }

  int sock_;
  int wake_fd_;
  const ServerLimits& limits_;
  std::array<char, 16 * 1024> buf_{};
  std::size_t off_ = 0;
  std::size_t len_ = 0;
  bool in_head_ = false;
  std::string head_;
};

// ---------------------------------------------------------------------------------------------
// The library's server with our connection loop and handlers

class HttpServer final : public httplib::Server {
 public:
  HttpServer(WorkQueue& queue, const ServerLimits& limits, int listen_fd, int wake_fd)
      : queue_(queue), limits_(limits), wake_fd_(wake_fd) {
    svr_sock_ = listen_fd;
    const std::size_t threads = limits_.connection_threads;
    new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    set_payload_max_length(limits_.library_body_bytes);

    set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
      Exchange& ex = current();
      if (auto* answer = std::get_if<HttpResponse>(&admit(ex))) {
        // Answered without "100 Continue": the client may still send its body, unread.
        fill(res, std::move(*answer));
        // This answer is written without the library's usual length bookkeeping.
        res.set_header("Content-Length", std::to_string(res.body.size()));
        close_after(req, ex);
        return res.status;
      }
      return 100;
    });

    // Every method but POST is answered from its head alone; POST goes on to the body reader.
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (req.method == "POST") return HandlerResponse::Unhandled;
      Exchange& ex = current();
      Admission& admission = admit(ex);
      fill(res, std::holds_alternative<HttpResponse>(admission) ? std::move(std::get<HttpResponse>(admission))
                                                                 : unavailable());
      if (ex.body_follows()) close_after(req, ex);
      return HandlerResponse::Handled;
    });

    // "[\s\S]" and not ".": the library matches the decoded path, and "." stops at an encoded
    // line break. A POST no handler matched would have its whole body read before any check.
    Post(R"([\s\S]*)", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
      Exchange& ex = current();
      Admission& admission = admit(ex);
      if (auto* answer = std::get_if<HttpResponse>(&admission)) {
        fill(res, std::move(*answer));
        if (ex.body_follows()) close_after(req, ex);
        return;
      }
      std::optional<std::string> body = read_body(ex, reader, std::get<ReadBody>(admission).limit);
      if (!body) close_after(req, ex);
      Job job;
      job.request = &ex.request;
      job.body = &body;
      queue_.run(job);
      fill(res, std::move(job.response));
    });
  }

  // Closes the listening socket: a blocked accept returns and the accept loop ends.
  void close_listener() {
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
    }
  }

 private:
  static Exchange& current() {
    if (!t_exchange) fatal("bridge request without an exchange");
    return *t_exchange;
  }

  Admission& admit(Exchange& ex) {
    if (!ex.admission && ex.malformed) {
      ex.admission = bad_request();
    } else if (!ex.admission) {
      Job job;
      job.request = &ex.request;
      queue_.run(job);
      ex.admission = std::move(job.admission);
    }
    return *ex.admission;
  }

  // Reads at most limit bytes of the body; none when it is longer, badly framed, too slow or
  // the client fails. An empty result means the request had no body.
  std::optional<std::string> read_body(const Exchange& ex, const httplib::ContentReader& reader, std::size_t limit) {
    if (ex.bad_framing) return std::nullopt;
    if (!ex.chunked && ex.content_length.value_or(0) == 0) return std::string();
    if (ex.content_length && *ex.content_length > limit) return std::nullopt;
    std::string body;
    if (ex.content_length) body.reserve(static_cast<std::size_t>(*ex.content_length));
    const MonoTime deadline = mono_now() + limits_.body_time;
    const bool complete = reader([&](const char* data, std::size_t n) {
      if (n > limit - body.size() || mono_now() > deadline) return false;
      body.append(data, n);
      return true;
    });
    if (!complete) return std::nullopt;
    return body;
  }

  bool process_and_close_socket(socket_t sock) override {
    static thread_local const bool named = [] {
      (void)pthread_setname_np(pthread_self(), "bridge-conn");
      return true;
    }();
    (void)named;
    (void)::fcntl(sock, F_SETFD, FD_CLOEXEC);
    const int yes = 1;
    (void)::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);

    ConnectionStream stream(sock, wake_fd_, limits_);
    bool ok = true;
    for (std::size_t served = 0; served < limits_.keep_alive_max; ++served) {
      if (!stream.next_request_ready()) break;
      Exchange ex;
      t_exchange = &ex;
      stream.begin_head();
      bool connection_closed = false;
      const bool last = served + 1 == limits_.keep_alive_max;
      ok = process_request(stream, last, connection_closed,
                           [&](httplib::Request& req) { take_head(req, stream.end_head(), ex); });
      t_exchange = nullptr;
      // After a head the library could not parse, nothing more on this connection can be trusted.
      if (!ok || connection_closed || ex.close_after || !ex.head_taken) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  WorkQueue& queue_;
  const ServerLimits& limits_;
  int wake_fd_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// BridgeServer

struct BridgeServer::Impl {
  ServerLimits limits;
  u16 port = 0;
  int wake_fd = -1;
  WorkQueue queue;
  std::unique_ptr<HttpServer> http;
  Thread serving;  // "bridge"
  Thread accepting;
  std::once_flag stopped;

  ~Impl() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
};

BridgeServer::BridgeServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<BridgeServer>, std::string> BridgeServer::start(Listener listener,
                                                                                ServerLimits limits) {
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  impl->port = listener.port();
  impl->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake_fd < 0) return std::unexpected(os_error_text(errno));

  Impl* raw = impl.get();
  auto serving = spawn_thread("bridge", [raw] { raw->queue.serve(); });
  if (!serving) return std::unexpected(serving.error());
  raw->serving = std::move(*serving);

  raw->http = std::make_unique<HttpServer>(raw->queue, raw->limits, listener.release(), raw->wake_fd);
  auto accepting = spawn_thread("bridge-accept", [raw] {
    raw->http->listen_after_bind();
    // Every connection thread has ended: nothing more can be queued.
    raw->queue.finish();
  });
  if (!accepting) fatal("failed to spawn thread");
  raw->accepting = std::move(*accepting);
  return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(impl)));
}

BridgeServer::~BridgeServer() { stop(); }

void BridgeServer::open(std::shared_ptr<RequestHandler> handler) { impl_->queue.open(std::move(handler)); }

void BridgeServer::stop() {
  std::call_once(impl_->stopped, [this] {
    impl_->queue.begin_stop();
    const u64 one = 1;
    (void)!::write(impl_->wake_fd, &one, sizeof one);
    impl_->http->close_listener();
    impl_->accepting.join();
    impl_->serving.join();
  });
}

std::expected<std::unique_ptr<BridgeServer>, std::string> start_bridge_server(u16 port, ServerLimits limits) {
  auto listener = bind_listener(port);
  if (!listener) return std::unexpected(listener.error());
  return BridgeServer::start(std::move(*listener), limits);
}

u16 BridgeServer::port() const { return impl_->port; }

std::size_t BridgeServer::waiting() const { return impl_->queue.size(); }

}  // namespace kv::bridge
