// A release host for update tests: a throwaway certificate authority and a server certificate for
// 127.0.0.1 made with openssl, an HTTPS server on a free loopback port (cpp-httplib), and
// throwaway minisign keys with which to sign packages.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace kvtest {

// Runs a tool, failing the test set-up with its output when it fails.
inline std::string run_tool(const std::string& program, const std::vector<std::string>& args) {
  const RunResult r = run_program(program, args, true);
  if (r.status != 0) throw std::runtime_error(program + " failed (" + std::to_string(r.status) + "): " + r.out);
  return r.out;
}

struct TestCa {
  std::filesystem::path cert;  // the authority's certificate, to trust
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
};

// A new authority in dir/name*, and a certificate it issued for 127.0.0.1 and localhost.
inline TestCa make_test_ca(const std::filesystem::path& dir, const std::string& name = "ca") {
  const auto p = [&](const std::string& f) { return (dir / (name + "-" + f)).string(); };
  const std::string openssl = "/usr/bin/openssl";
  run_tool(openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-subj", "/CN=Kestavo test " + name});
  run_tool(openssl, {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     p("server.key"), "-out", p("server.csr"), "-subj", "/CN=127.0.0.1"});
  spit(p("ext.cnf"), "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                     "extendedKeyUsage=serverAuth\n");
  run_tool(openssl, {"x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
                     "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile", p("ext.cnf")});
  return TestCa{p("ca.pem"), p("server.pem"), p("server.key")};
}

// An HTTPS server on 127.0.0.1 and a free port; routes are added before start().
class HttpsServer {
 public:
  explicit HttpsServer(const TestCa& ca) : server_(ca.server_cert.c_str(), ca.server_key.c_str()) {
    if (!server_.is_valid()) throw std::runtime_error("the test HTTPS server could not load its certificate");
  }
  ~HttpsServer() { stop(); }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  httplib::SSLServer& routes() { return server_; }

  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the test HTTPS server could not bind");
    // Bound means listening: connections wait in the backlog until the thread accepts them.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  void stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = 0;
};

// A throwaway minisign key pair without a password.
struct SigningKey {
  std::filesystem::path pub;
  std::filesystem::path key;
  std::string setting;  // the public key file as base64
};

inline SigningKey make_signing_key(const std::filesystem::path& dir, const std::string& name) {
  SigningKey k{dir / (name + ".pub"), dir / (name + ".key"), {}};
  run_tool("/usr/bin/minisign", {"-G", "-W", "-f", "-p", k.pub.string(), "-s", k.key.string()});
  // The setting form made by another tool than the code under test.
  k.setting = run_tool("/usr/bin/base64", {"-w0", k.pub.string()});
  return k;
}

// The .minisig text of key's signature of file with that trusted comment; legacy: the "Ed" form.
inline std::string sign_file(const SigningKey& key, const std::filesystem::path& file, const std::string& comment,
                             bool legacy = false) {
  const auto sig = file.string() + ".minisig";
  std::vector<std::string> args = {"-S", "-s", key.key.string(), "-m", file.string(), "-t", comment, "-x", sig};
  if (legacy) args.insert(args.begin() + 1, "-l");
  run_tool("/usr/bin/minisign", args);
  return slurp(sig);
}

// A release host: one manifest (/latest.json) and one package (/kestavo) on an HTTPS server of its
// own authority, both replaceable at any time, with their requests counted. The package can be
// held back, so that a test can act while a download is under way.
class ReleaseHost {
 public:
  explicit ReleaseHost(const std::filesystem::path& dir) : dir_(dir), ca_(make_test_ca(dir)), server_(ca_) {
    server_.routes().Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++manifest_requests_;
      res.set_content(manifest_, "application/json");
    });
    server_.routes().Get("/kestavo", [this](const httplib::Request&, httplib::Response& res) {
      std::shared_ptr<const std::string> package;
      std::size_t rate = 0;
      {
        std::unique_lock lock(mutex_);
        ++package_requests_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !hold_; });
        package = package_;
        rate = rate_;
      }
      // Served from the one copy, in pieces: at full speed, or a tenth of the rate every 100 ms.
      res.set_content_provider(package->size(), "application/octet-stream",
                               [package, rate](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 if (rate == 0)
                                   return sink.write(package->data() + offset, std::min<std::size_t>(length, 1u << 20));
                                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                 return sink.write(package->data() + offset,
                                                   std::min<std::size_t>(length, std::max<std::size_t>(rate / 10, 1)));
                               });
    });
    server_.start();
  }
  ~ReleaseHost() { hold_package(false); }

  const TestCa& ca() const { return ca_; }
  std::string manifest_url() const { return server_.url("/latest.json"); }
  std::string package_url() const { return server_.url("/kestavo"); }

  void set_manifest(std::string text) {
    std::lock_guard lock(mutex_);
    manifest_ = std::move(text);
  }
  void set_package(std::string bytes) {
    std::lock_guard lock(mutex_);
    package_ = std::make_shared<const std::string>(std::move(bytes));
  }
  // Offers package as version for platform, with key's signature made with the trusted comment.
  void publish(const std::string& version, const std::string& platform, const std::string& package,
               const SigningKey& key, const std::string& comment) {
    spit(dir_ / "package", package);
    sign_file(key, dir_ / "package", comment);
    const std::string sig = run_tool("/usr/bin/base64", {"-w0", (dir_ / "package.minisig").string()});
    set_manifest(R"({"version":")" + version + R"(","platforms":{")" + platform + R"(":{"url":")" + package_url() +
                 R"(","signature":")" + sig + R"("}}})");
    set_package(package);
  }

  int manifest_requests() const {
    std::lock_guard lock(mutex_);
    return manifest_requests_;
  }
  int package_requests() const {
    std::lock_guard lock(mutex_);
    return package_requests_;
  }
  void reset_counts() {
    std::lock_guard lock(mutex_);
    manifest_requests_ = package_requests_ = 0;
  }
  // Later package downloads arrive at about this many bytes per second (0: as fast as they can).
  void set_package_rate(std::size_t bytes_per_second) {
    std::lock_guard lock(mutex_);
    rate_ = bytes_per_second;
  }
  // While held, package requests are counted and then wait.
  void hold_package(bool on) {
    std::lock_guard lock(mutex_);
    hold_ = on;
    changed_.notify_all();
  }
  void wait_package_request() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return package_requests_ > 0; });
  }

 private:
  std::filesystem::path dir_;
  TestCa ca_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string manifest_;
  std::shared_ptr<const std::string> package_ = std::make_shared<const std::string>();
  int manifest_requests_ = 0;
  int package_requests_ = 0;
  bool hold_ = false;
  std::size_t rate_ = 0;
  HttpsServer server_;  // last: stopped first
};

}  // namespace kvtest
