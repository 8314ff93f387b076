// The events of a running test build, recorded by `kvx events` into a file for the whole test.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace kvtest {

class EventLog {
 public:
  explicit EventLog(std::filesystem::path file) : file_(std::move(file)) {}
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;
  ~EventLog() {
    if (pid_ > 0 && !exited(pid_)) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Subscribes; true once every later event is recorded.
  bool start() {
    pid_ = spawn({KVX_KVX_PATH, "events"}, file_);
    return pid_ > 0 && wait_for([&] { return slurp(file_).starts_with("listening\n"); });
  }

  // The recorded events as (name, payload), once `count` of them named `last` have arrived or
  // the wait ran out (empty name: at once).
  std::vector<std::pair<std::string, std::string>> events(std::string_view last = {}, std::size_t count = 1,
                                                         std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    std::vector<std::pair<std::string, std::string>> out;
    wait_for([&] {
      out.clear();
      const std::string text = slurp(file_);
      std::size_t pos = text.find('\n') + 1;  // after "listening"
      std::size_t seen = 0;
      for (std::size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
        const auto e = kv::json::parse(std::string_view(text).substr(pos, end - pos));
        if (!e || !e->is_object()) continue;
        out.emplace_back((*e)["event"].get<std::string>(), kv::json::dump((*e)["payload"]));
        if (out.back().first == last) ++seen;
      }
      return last.empty() || seen >= count;
    }, limit);
    return out;
  }

  // The payloads of the events named name, once `count` of them have arrived (or the wait ran out).
  std::vector<std::string> payloads(std::string_view name, std::size_t count = 1,
                                    std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    std::vector<std::string> out;
    for (const auto& [event, payload] : events(name, count, limit))
      if (event == name) out.push_back(payload);
    return out;
  }

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  pid_t pid_ = -1;
};

}  // namespace kvtest
