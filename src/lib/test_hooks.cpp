/*
 * Serves a Unix stream socket in the data folder on a detached thread. Each connection sends one
 * JSON line and is then either kept as an event subscriber, which publish feeds through the app's
 * event tap, or answered once by call. Calls that touch windows, notices or the dispatcher are
 * posted to the main thread, and the serving thread blocks on a promise until the answer comes, so
 * requests are handled strictly one after another. The subscriber list is shared between every
 * emitting thread and the serving thread under subscribers_mutex.
 */
#include "lib/test_hooks.hpp"

#if KVX_TEST_HOOKS

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

#include "base/fatal.hpp"
#include "base/fs.hpp"
#include "base/thread.hpp"
#include "base/tracking_log.hpp"
#include "game/game_window.hpp"
#include "game/recorders.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/command.hpp"
#include "scan/focus.hpp"
#include "scan/png.hpp"
#include "wgc/capture.hpp"
#include "wgc/frame_sources.hpp"

namespace kv::lib {

namespace {

// Longest request line read_line collects, 1 MiB; longer input is cut at this length and the
// truncated text goes to the parser.
constexpr std::size_t max_request = 1u << 20;

// Event subscribers; written from whichever thread emits.
std::mutex subscribers_mutex;
// Open descriptors of peers that asked for events; publish closes and removes any whose write
// fails.
std::vector<int> subscribers;

// Adds the newline that ends every protocol line; the send result is not checked.
void send_line(int fd, std::string line) {
  line += '\n';
  (void)send_all(fd, line);
}

// The payload is written raw, so it must already be JSON text. Under the lock every subscriber
// gets the line; one whose send does not write the whole line (an error, the send timeout set in
// serve, or a short write) is closed and erased, so a slow peer is dropped rather than retried.
// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void publish(std::string_view window, std::string_view event, std::string_view payload) {
  std::string line;
  json::Writer w(line);
  w.begin_object();
  w.key("event");
  w.string(event);
  w.key("payload");
  w.raw(payload);
  w.key("window");
  w.string(window);
  w.end_object();
  line += '\n';
  std::lock_guard lock(subscribers_mutex);
  std::erase_if(subscribers, [&](int fd) {
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) return false;
    ::close(fd);
    return true;
  });
}

// Only a peer whose SO_PEERCRED uid equals this process's real uid passes; a failed getsockopt
// counts as another user.
bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// Reads byte by byte until a newline, end of stream or a read error, leaving the newline out:
// input abc followed by a newline gives abc.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (line.size() < max_request && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// A success embeds the command's JSON text unquoted under ok; a failure is quoted as a string
// under error.
std::string reply_line(const platform::CommandReply& r) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  if (r) {
    w.key("ok");
    w.raw(*r);
  } else {
    w.key("error");
    w.string(r.error());
  }
  w.end_object();
  return out;
}

// Gives an empty string when the key is absent or not a string, so callers treat missing and empty
// alike.
std::string text_member(const json::Value& v, const char* key) {
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The action of a "__test_pad" call on the virtual controller.
std::expected<platform::VirtualPadAction, std::string> virtual_pad_action(const json::Value& args) {
  using Kind = platform::VirtualPadAction::Kind;
  platform::VirtualPadAction action;
  // Keys are tried in the order attach, button, axis, detach and the first present wins, so a
  // request holding both button and axis is a button event. A ReadError from required (a missing
  // or mistyped member) becomes the error text.
  try {
    const json::ObjectIn in(args);
    if (const auto* attach = in.find("attach")) {
      const json::ObjectIn device(*attach);
      action.kind = Kind::attach;
      device.required("name", action.name);
      device.required("vendor", action.vendor);
      device.required("product", action.product);
    } else if (in.has("button")) {
      std::string name;
      in.required("button", name);
      const auto button = platform::pad_button_from_name(name);
      // Unknown names are rejected with the name in the message, before the action is filled.
      if (!button) return std::unexpected("unknown button " + name);
      action.kind = Kind::button;
      action.button = *button;
      in.required("down", action.down);
    } else if (in.has("axis")) {
      std::string name;
      in.required("axis", name);
      const auto axis = platform::pad_axis_from_name(name);
      if (!axis) return std::unexpected("unknown axis " + name);
      action.kind = Kind::axis;
      action.axis = *axis;
      in.required("raw", action.raw);
    } else if (in.has("detach")) {
      action.kind = Kind::detach;
    } else {
      return std::unexpected(std::string("expected attach, button, axis or detach"));
    }
  } catch (const json::ReadError& e) {
    return std::unexpected(e.text());
  }
  return action;
}

// Runs one call on the main thread and waits for its answer.
platform::CommandReply call(AppState& app, const json::Value& request) {
  const std::string name = text_member(request, "call");
  std::string window = text_member(request, "window");
  // A call without a window goes to main.
  if (window.empty()) window = "main";
  // A missing args becomes an empty object.
  const json::Value args = request.contains("args") ? request["args"] : json::Value::object();
  auto& desktop = app.desktop();

  // The promise is shared so each copy of respond, carried into posted lambdas, keeps it alive;
  // this thread then blocks on future.get until the main thread answers.
  auto promise = std::make_shared<std::promise<platform::CommandReply>>();
  auto future = promise->get_future();
  platform::Respond respond = [promise](platform::CommandReply r) { promise->set_value(std::move(r)); };

  if (name == "__test_fatal") {
    // With thread worker the fatal error is raised on a spawned thread first; otherwise only the
    // main-thread post below raises it. respond is never called.
    if (text_member(args, "thread") == "worker") {
      auto t = spawn_thread("test-fatal", [] { fatal("test: fatal error requested on a worker thread"); });
      if (t) t->join();
    }
    app.post_main([] { fatal("test: fatal error requested on the main thread"); });
    return future.get();  // never answered: the process ends
  }
  if (name == "__test_eval") {
    // respond is handed to the desktop, so the script's result becomes the call's answer.
    app.post_main([&desktop, window = text_member(args, "window"), script = text_member(args, "script"),
                   respond]() mutable { desktop.test_run_script(window, std::move(script), std::move(respond)); });
    return future.get();
  }
  if (name == "__test_emit") {
    // As the core sends it: through the application state, so `kvx events` hears it too.
    std::string payload = args.contains("payload") ? json::dump(args["payload"]) : std::string("null");
    app.post_main([&app, event = text_member(args, "event"), target = text_member(args, "window"),
                   payload = std::move(payload), respond]() mutable {
      // An empty window means every window through emit; otherwise only the named window through
      // emit_to.
      if (target.empty()) app.emit(event, std::move(payload));
      else app.emit_to(target, event, std::move(payload));
      respond(std::string("null"));
    });
    return future.get();
  }
  if (name == "__test_shot") {
    app.post_main([&desktop, window = text_member(args, "window"), file = text_member(args, "file"), respond]() mutable {
      desktop.test_snapshot(window, std::move(file), std::move(respond));
    });
    return future.get();
  }
  if (name == "__test_windows") {
    app.post_main([&desktop, respond] {
      json::Value ids = json::Value::object();
      for (const char* label : {"main", "overlay", "missing", "toast"})
        if (auto id = desktop.native_handle(label)) ids[label] = *id;
      respond(json::dump(ids));
    });
    return future.get();
  }
  if (name == "__test_notice") {
    const json::Value notice = args.contains("notice") ? args["notice"] : json::Value::object();
    // seconds counts only as an unsigned number; any other value, or none, gives a sticky notice.
    const auto seconds = args.contains("seconds") && args["seconds"].is_number_unsigned()
                             ? std::optional<u64>(args["seconds"].get<u64>())
                             : std::nullopt;
    app.post_main([&app, notice, seconds, respond] {
      if (seconds) app.show_notice(notice, *seconds);
      else app.show_notice_sticky(notice);
      respond(std::string("null"));
    });
    return future.get();
  }
  if (name == "__test_pad") {
    // Handled on the serving thread: the action is checked here, handed to the gamepad thread, and
    // its result awaited through the returned future.
    auto action = virtual_pad_action(args);
    if (!action) return std::unexpected(action.error());
    // setup_app starts no gamepad thread without controllers, so app.gamepad is then empty and the
    // call fails with gamepad_stopped.
    if (!app.gamepad) return std::unexpected(std::string("gamepad_stopped"));
    auto done = app.gamepad->drive_virtual(std::move(*action)).get();
    if (!done) return std::unexpected(done.error());
    return std::string("null");
  }
  if (name == "__test_game") {
    // Answered from the watcher flags directly, without the main thread.
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.member("in_view", game::game_windows().in_view_flag());
    w.member("recording", game::recording_active());
    w.end_object();
    return out;
  }
  if (name == "__test_tray") {
    app.post_main([&desktop, item = text_member(args, "item"), respond] {
      // With an item only that menu item is activated and its result answered; without one the
      // tray's state is reported, or an error when there is no icon.
      if (!item.empty()) {
        auto chosen = desktop.test_activate_tray_item(item);
        respond(chosen ? platform::CommandReply("null") : std::unexpected(chosen.error()));
        return;
      }
      const auto status = desktop.tray_status();
      if (!status.exists) {
        respond(std::unexpected(std::string("no tray icon")));
        return;
      }
      std::string out;
      json::Writer w(out);
      w.begin_object();
      w.member("connected", status.connected);
      w.member("menu", status.labels);
      w.end_object();
      respond(std::move(out));
    });
    return future.get();
  }
  if (name == "__test_read_focus_set") {
    // The focus-set reader on a picture file instead of the game, on this thread.
    const std::string path = text_member(args, "frame");
    // The reader runs synchronously on this thread with the PNG at frame in place of a captured
    // frame; its outcome is not returned, only null once it ends.
    scan::read_focus_set(scan::FocusDeps{app, app.followed_set, app.store(), app.desktop()},
                         [&path] { return scan::read_png_frame(path); });
    return std::string("null");
  }
  if (name == "__test_grab") {
    auto& sources = wgc::frame_sources();
    // probe is true only for a JSON boolean true; it picks the window-frame grab over the general
    // one.
    const bool probe = args.contains("probe") && args["probe"].is_boolean() && args["probe"].get<bool>();
    const auto frame = probe ? sources.grab_window_frame() : sources.grab_frame();
    return wgc::grab_report(frame, sources.capture_source());
  }
  if (name == "__test_own_windows") {
    std::vector<wgc::OwnWindow> own;
    {
      // The list is copied under the lock so the window-state queries below run without holding
      // it.
      auto locked = wgc::lock_own_windows();
      own = locked.windows;
    }
    std::string out;
    json::Writer w(out);
    w.begin_array();
    for (const auto& window : own) {
      const auto state = platform::window_list().window_state(window.id);
      w.begin_object();
      w.member("label", window.label);
      w.member("id", window.id);
      // A window whose state cannot be read reports visible false.
      w.member("visible", state && state->visible);
      w.end_object();
    }
    w.end_array();
    return out;
  }
  if (name == "__test_load") {
    app.post_main([&desktop, window = text_member(args, "window"), address = text_member(args, "address"), respond] {
      auto r = desktop.test_load_address(window, address);
      respond(r ? platform::CommandReply("null") : std::unexpected(r.error()));
    });
    return future.get();
  }
  // Every other name goes to the regular dispatcher on the main thread, with args re-serialised to
  // text, the same path the command sink in setup_app takes.
  app.post_main([&app, window, name, args = json::dump(args), respond]() mutable {
    dispatch(app, window, name, args, std::move(respond));
  });
  return future.get();
}

void serve(AppState& app, int listener) {
  for (;;) {
    // EINTR and ECONNABORTED retry; any other accept error ends the serving thread for the rest of
    // the run.
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // Connections from other users are closed without a reply.
    if (!same_user(fd)) {
      ::close(fd);
      continue;
    }
    auto request = json::parse(read_line(fd));
    // Unparseable lines and non-object values get a bad request error and are closed.
    if (!request || !request->is_object()) {
      send_line(fd, reply_line(std::unexpected(std::string("bad request"))));
      ::close(fd);
      continue;
    }
    if (request->contains("events")) {
      // Acknowledged before any event line, so the peer knows from when on it hears everything.
      // A subscriber that stops reading is dropped after a while rather than holding up every
      // thread that emits.
      const timeval limit{2, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      // Holding subscribers_mutex across both the acknowledgement and the push means no publish
      // can run between them.
      std::lock_guard lock(subscribers_mutex);
      send_line(fd, "{\"listening\":true}");
      // The descriptor stays open here; only a failed publish closes it.
      subscribers.push_back(fd);
      continue;
    }
    // Calls are served one at a time; each waits for its answer on this thread.
    auto reply = call(app, *request);
    // One reply per connection: each call needs a connection of its own.
    send_line(fd, reply_line(reply));
    ::close(fd);
  }
}

}  // namespace

void start_test_hooks(AppState& app) {
  // A path that does not fit sun_path together with its terminating zero is logged, and the hooks
  // stay off.
  const auto path = app.data_dir() / test_socket_name;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path) {
    append_tracking_log(app.data_dir(), "test hooks: socket path too long");
    return;
  }
  // Copies the terminating zero too; the size check above leaves room for it.
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A socket that cannot be created leaves the hooks off without a log line.
  if (fd < 0) return;
  ::unlink(path.c_str());
  // Peers are checked by their credentials as well, so the moment before chmod does not matter.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 16) != 0) {
    // A bind, chmod or listen failure is logged with the errno text and the socket closed; the
    // program runs without hooks.
    append_tracking_log(app.data_dir(), "test hooks: " + os_error_text(errno));
    ::close(fd);
    return;
  }
  // The tap is installed only once the socket listens; from then on publish forwards each event
  // the app emits to the current subscribers.
  app.set_event_tap(publish);
  auto thread = spawn_thread("test-hooks", [&app, fd] { serve(app, fd); });
  if (!thread) fatal("failed to spawn thread: " + thread.error());
  // Detached and never joined, the thread blocks in accept for the rest of the run, so app must
  // outlive it.
  thread->detach();
}

}  // namespace kv::lib

#else

namespace kv::lib {
// Builds without KVX_TEST_HOOKS keep the entry point so setup_app can call it unconditionally.
void start_test_hooks(AppState&) {}
}  // namespace kv::lib

#endif
