// The real program on a virtual display: its windows, the kestavo:// scheme, the bridge to the
// web views, the second start and the fatal paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "json/json.hpp"
#include "support/desktop_session.hpp"
#include "support/env_var.hpp"
#include "support/process.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"
#include "web_assets/web_assets.hpp"

namespace {

using kvtest::exited;
using kvtest::slurp;
using kvtest::spawn;
using kvtest::wait_for;
using kvtest::TempDir;
using kv::json::Value;

std::string base64_decode(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : in) {
    const int v = value(c);
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    if ((count += 6) >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

using Desktop = kvtest::DesktopSession;
using kvtest::geometry;
using kvtest::window_name;

// The program is started with no options and must report ready before any window is looked up; xid
// resolves a label such as "main" to its X window id.
TEST_F(Desktop, MainWindowMapsCentredWithThePageAndTheOthersWaitUnmapped) {
  start();
  wait_ready();
  const auto main = xid("main");
  // geometry is polled until the window both has a geometry and is mapped, since a window can
  // exist before the window manager maps it.
  ASSERT_TRUE(wait_for([&] { return geometry(main) && geometry(main)->mapped; }));
  const auto g = *geometry(main);
  EXPECT_EQ(window_name(main), "Kestavo");
  EXPECT_EQ(std::pair(g.width, g.height), std::pair(1120, 720));
  // Centred on the 1920x1080 screen; the manager's frame adds a border and a title bar.
  EXPECT_NEAR(g.x, (1920 - 1120) / 2, 4);
  // The top edge may sit anywhere from 180 to 220, because a title bar pushes the client area
  // down.
  EXPECT_GE(g.y, (1080 - 720) / 2);
  EXPECT_LE(g.y, (1080 - 720) / 2 + 40);

  // eval runs the script as a function body in the named window's page and returns its value, or
  // an error text that is streamed on failure.
  auto page = eval("main", "return [location.href, document.title, typeof window.__KVX__]");
  ASSERT_TRUE(page.has_value()) << page.error();
  EXPECT_EQ(*page, Value::array({"kestavo://app/index.html", "Kestavo", "object"}));
  // The page has the keyboard from the start: a key typed goes to it.
  ASSERT_TRUE(eval("main", "window.keys = []; addEventListener('keydown', (e) => keys.push(e.key)); return null;"));
  kvtest::xdotool({"key", "Tab"});
  EXPECT_TRUE(wait_for([&] {
    auto keys = eval("main", "return keys");
    return keys && *keys == Value::array({"Tab"});
  }));

  // The other three windows must already exist with their titles but stay unmapped until something
  // asks for them.
  for (const auto& [label, title] : {std::pair{"overlay", "Kestavo overlay"}, std::pair{"missing", "Kestavo missing players"},
                                     std::pair{"toast", "Kestavo toast"}}) {
    SCOPED_TRACE(label);
    const auto id = xid(label);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(window_name(id), title);
    ASSERT_TRUE(geometry(id).has_value());
    EXPECT_FALSE(geometry(id)->mapped);
  }
  // The start-up timer's wait for the map sees the shown window and not the hidden ones.
  const auto shown = kvtest::run_kvx({"wait-mapped", "Kestavo", "--timeout", "10000"});
  EXPECT_EQ(std::pair(shown.status, shown.out), std::pair(0, std::string("mapped\n")));
  // A hidden title runs out its 100 ms and ends with status 1 and a message naming the title and
  // the timeout.
  const auto hidden = kvtest::run_kvx({"wait-mapped", "Kestavo overlay", "--timeout", "100"});
  EXPECT_EQ(std::pair(hidden.status, hidden.out),
            std::pair(1, std::string("error: no window titled Kestavo overlay was shown within 100 ms\n")));
  EXPECT_TRUE(std::filesystem::is_directory(data()));
  EXPECT_TRUE(std::filesystem::is_directory(data() / "captures"));
  struct stat st {};
  // The test socket must be reachable by its owner only, mode 0600.
  ASSERT_EQ(::stat((data() / "kvx-test.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A termination signal is an orderly exit.
  ::kill(pid, SIGTERM);
  // wait_exit waits for the program started above and returns its exit status, which must be 0
  // after SIGTERM.
  EXPECT_EQ(wait_exit(), 0);
}

TEST_F(Desktop, AutostartKeepsMainHiddenAndASecondStartRaisesIt) {
  start({"--autostart"});
  wait_ready();
  const auto main = xid("main");
  ASSERT_TRUE(geometry(main).has_value());
  EXPECT_FALSE(geometry(main)->mapped);

  // The second start hands its address to the first and ends with status 0; the first then maps
  // only its main window.
  const auto second = kvtest::run_program(KVX_KESTAVO_PATH, {"kestavo://anything"});
  EXPECT_EQ(second.status, 0);
  EXPECT_TRUE(wait_for([&] { return geometry(main) && geometry(main)->mapped; }));
  EXPECT_FALSE(geometry(xid("overlay"))->mapped);

  // A second start that gives up before its answer (the first was busy) leaves the first running.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr = instance_socket();
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  // The body is two bytes, "/" followed by a NUL, so the embedded terminator needs the explicit
  // length.
  const std::string body = std::string("/\0", 2);
  const auto size = static_cast<std::uint32_t>(body.size());
  // The message is a 4-byte length prefix, copied in the machine's byte order, followed by the
  // body.
  const std::string message = std::string(reinterpret_cast<const char*>(&size), sizeof size) + body;
  ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
  ::close(fd);
  // Two round trips through the main loop, which handles the hand-over socket first.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(wait_for([&] { return call("__test_windows").has_value(); }));
  // exited yields a value only once the process has ended, so an empty result means the first
  // instance survived; the log is printed otherwise.
  EXPECT_FALSE(exited(pid).has_value()) << slurp(dir / "kestavo.log");
}

TEST_F(Desktop, ASecondStartWhileTheFirstIsStillStartingLeavesItsMessageAndEnds) {
  // The test is the first instance here: it holds the lock and listens, but answers nothing yet.
  const auto folder = instance_folder();
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  // Holding the lock makes the program find an instance already running and act as a second start.
  const int lock = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  // LOCK_NB makes the test fail at once instead of blocking if something else already holds the
  // lock.
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = instance_socket();
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  // Nothing is accepted while the program runs: its connection sits in the backlog of 4, so
  // connect succeeds but no answer ever comes.
  ASSERT_EQ(::listen(listener, 4), 0);

  // The variable stays set for this scope only and gives the second start a 200 ms wait for its
  // answer.
  const kvtest::EnvVar wait("KVX_TEST_HANDOVER_WAIT_MS", "200");
  const auto second = kvtest::run_program(KVX_KESTAVO_PATH, {"kestavo://anything"});
  EXPECT_EQ(second.status, 0) << second.out;
  // Giving up on the hand-over is not a fatal path, so no crash.log may appear.
  EXPECT_FALSE(std::filesystem::exists(data() / "crash.log"));

  // The message waited whole in the socket.
  const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  std::string message(4096, '\0');
  // MSG_DONTWAIT reads only what is already buffered, and more than 4 bytes means something beyond
  // the length prefix arrived.
  const ssize_t got = ::recv(peer, message.data(), message.size(), MSG_DONTWAIT);
  ASSERT_GT(got, 4);
  message.resize(static_cast<std::size_t>(got));
  // The 19 bytes are the 18-character address plus its terminating NUL, so the address must appear
  // NUL-terminated.
  EXPECT_NE(message.find(std::string("kestavo://anything\0", 19)), std::string::npos);
  ::close(peer);
  ::close(listener);
  ::close(lock);
}

TEST_F(Desktop, TheBridgeAnswersCommandsAndTheVersion) {
  start();
  wait_ready();
  // An unknown command fails with an error text naming the command.
  EXPECT_EQ(call("Unpair").error(), "Command Unpair not found");
  const auto prefs = call("ui_prefs");
  ASSERT_TRUE(prefs.has_value()) << prefs.error();
  EXPECT_EQ((*prefs)["mode"], "panel");
  // Inside the page, each invoke either resolves, recording null, or rejects, recording the
  // rejection's type and value.
  auto r = eval("main", R"(
    const errors = [];
    for (const [cmd, args] of [["Unpair", {}], ["set_auto_scan", {enabled: "true"}]]) {
      try { await window.__KVX__.invoke(cmd, args); errors.push(null); } catch (e) { errors.push([typeof e, e]); }
    }
    return [await window.__KVX__.appVersion(), errors];)");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ((*r)[0], "0.1.51");
  // The rejection for an unknown command reaches the page as a plain string, not an Error object.
  EXPECT_EQ((*r)[1][0], Value::array({"string", "Command Unpair not found"}));
  // The string "true" is refused where a boolean is expected, and the message names the argument,
  // the command and the found type.
  EXPECT_EQ((*r)[1][1][1], "invalid args `enabled` for command `set_auto_scan`: expected true or false, found a string");
}

TEST_F(Desktop, EveryInterfaceFileIsServedByteIdenticalAndAMissingOneIs404) {
  start();
  wait_ready();
  // One script fetches every file of the table; each comes back as base64.
  Value paths = Value::array();
  // Each entry of the embedded table gives its path first; the paths are sent to the page as one
  // JSON array literal.
  for (const auto& entry : kv::web_assets::list_embedded_assets()) paths.push_back(entry.first);
  // An empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(paths.empty());
  // The page converts bytes to a binary string in chunks of 0x8000 per String.fromCharCode call to
  // keep spread argument lists bounded, then btoa makes it text that survives the JSON answer.
  auto r = eval("main", "const paths = " + kv::json::dump(paths) + R"(;
    const out = [];
    for (const path of paths) {
      const r = await fetch(path);
      const bytes = new Uint8Array(await r.arrayBuffer());
      let text = "";
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      out.push([r.status, btoa(text)]);
    }
    return out;)");
  ASSERT_TRUE(r.has_value()) << r.error();
  // Results come back in the same order as the paths, one per path.
  ASSERT_EQ(r->size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto path = paths[i].get<std::string>();
    SCOPED_TRACE(path);
    EXPECT_EQ((*r)[i][0], 200);
    const auto expected = kv::web_assets::load_embedded_asset(path);
    ASSERT_TRUE(expected.has_value());
    const auto served = base64_decode((*r)[i][1].get<std::string>());
    // Sizes are compared first so a failure prints both lengths, and the byte comparison after it
    // avoids dumping binary data.
    EXPECT_EQ(served.size(), expected->size());
    EXPECT_TRUE(served == *expected);
  }
  // A path missing from the table must come back as a 404.
  auto missing = eval("main", R"(const r = await fetch("/assets/missing.js"); return r.status;)");
  ASSERT_TRUE(missing.has_value()) << missing.error();
  EXPECT_EQ(*missing, 404);
  auto policy = eval("main", R"(const r = await fetch("/index.html"); return r.headers.get("content-security-policy");)");
  ASSERT_TRUE(policy.has_value());
  // Only the start of the content security policy is fixed, so later directives can change without
  // breaking this check.
  EXPECT_TRUE(policy->get<std::string>().starts_with("default-src 'self'; script-src 'self'")) << *policy;
}

TEST_F(Desktop, APageFromAnotherOriginReachesNoCommand) {
  start();
  wait_ready("overlay");
  ASSERT_TRUE(call("__test_load", {{"window", "overlay"}, {"address", "data:text/html,<title>elsewhere</title>"}}));
  ASSERT_TRUE(wait_for([&] {
    auto r = eval("overlay", "return [location.protocol, document.readyState]");
    return r && *r == Value::array({"data:", "complete"});
  }));
  // The script skips __KVX__ and posts a hand-made invoke message straight to the WebKit handler
  // named kvx; the message must be refused with "forbidden".
  auto r = eval("overlay", R"(
    const handler = window.webkit.messageHandlers.kvx;
    const forged = JSON.stringify({k: "invoke", c: "set_auto_scan", a: {enabled: false}});
    let answer;
    try { answer = ["answered", await handler.postMessage(forged)]; } catch (e) { answer = ["refused", e.message]; }
    return [typeof window.__KVX__, answer];)");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, Value::array({"undefined", Value::array({"refused", "forbidden"})}));

  // A page of the interface cannot leave it either: the navigation is refused in place.
  ASSERT_TRUE(eval("main", R"(location.href = "https://example.org/"; return null;)"));
  auto still = eval("main", "return location.href");
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(*still, "kestavo://app/index.html");
}

// What the main window shows where its page paints nothing (as before the page's first frame) is
// the launcher's own dark colour, not the toolkit's or the web view's light one.
TEST_F(Desktop, TheMainWindowIsDarkWhereItsPageHasNotPainted) {
  start();
  wait_ready();
  // A data: page with only a title paints nothing of its own, leaving the window's background
  // visible.
  ASSERT_TRUE(call("__test_load", {{"window", "main"}, {"address", "data:text/html,<title>unpainted</title>"}}));
  ASSERT_TRUE(wait_for([&] {
    auto r = eval("main", "return [location.protocol, document.readyState]");
    return r && *r == Value::array({"data:", "complete"});
  }));
  // Two frames later the empty page is on the screen.
  ASSERT_TRUE(eval("main", "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return null;"));
  const auto picture = dir / "unpainted.png";
  // ImageMagick's import grabs the window by its decimal X id into a PNG inside the test folder.
  ASSERT_EQ(kvtest::run_program("/usr/bin/import", {"-window", std::to_string(xid("main")), picture.string()}).status, 0);
  // convert prints the picture's mean grey level as a fraction from 0 to 1.
  const auto mean = kvtest::run_program("/usr/bin/convert", {picture.string(), "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"});
  ASSERT_EQ(mean.status, 0);
  // A mean below 0.2 counts as dark.
  EXPECT_LT(std::atof(mean.out.c_str()), 0.2) << "mean grey level " << mean.out;
}

TEST_F(Desktop, NoticesReachTheListenersAndShowTheToastWithoutFocus) {
  start();
  wait_ready("toast");
  // listen is awaited, so the listener is registered before the notice is sent.
  ASSERT_TRUE(eval("toast", R"(window.got = []; await window.__KVX__.listen("toast", (e) => window.got.push(e)); return null;)"));
  // The notice is shown for 6 seconds, so the toast stays mapped while it is checked.
  ASSERT_TRUE(call("__test_notice", {{"notice", {{"kind", "welcome"}, {"players", 412}}}, {"seconds", 6}}));
  const auto toast = xid("toast");
  EXPECT_TRUE(wait_for([&] { return geometry(toast) && geometry(toast)->mapped; }));
  EXPECT_TRUE(wait_for([&] {
    auto got = eval("toast", "return window.got");
    // The payload reaches the listener as a JSON string, not as an object.
    return got && *got == Value::array({Value{{"event", "toast"}, {"payload", R"({"kind":"welcome","players":412})"}}});
  }));
  // xdotool prints the active window's id in decimal, and that id must not be the toast's.
  auto active = kvtest::run_program("/usr/bin/xdotool", {"getactivewindow"});
  EXPECT_NE(std::strtoull(active.out.c_str(), nullptr, 10), toast);
}

// The strip's text as the user reads it.
bool strip_reads(kvtest::DesktopSession& t, const std::string& wanted) {
  // A failed eval or any value that is not a string counts as not reading the text.
  const auto text = t.eval("toast", "return document.body.innerText");
  return text && text->is_string() && text->get<std::string>().find(wanted) != std::string::npos;
}

// A notice shown before the strip's page listens (its page loads after the main window's, and
// its view listens after the page has loaded) is drawn once the view listens.
TEST_F(Desktop, ANoticeShownRightAfterTheStartIsDrawnInTheStrip) {
  start();
  // Instead of wait_ready, this waits only for the test socket to answer, for up to 180 s, so the
  // notice goes out as early as possible.
  ASSERT_TRUE(wait_for([&] { return call("__test_windows").has_value(); }, std::chrono::seconds(180))) << slurp(log());
  // 600 seconds keeps the notice up for the whole test.
  ASSERT_TRUE(call("__test_notice", {{"notice", {{"kind", "welcome"}, {"players", 412}}}, {"seconds", 600}}));
  EXPECT_TRUE(wait_for([&] { return strip_reads(*this, "Welcome to Ultimate Team"); }));
  EXPECT_TRUE(kvtest::mapped(xid("toast")));
}

TEST_F(Desktop, AListenerOfTheStripsPageHearsTheNoticeOnShowOnceItListens) {
  start();
  wait_ready("toast");
  ASSERT_TRUE(call("__test_notice", {{"notice", {{"kind", "welcome"}, {"players", 412}}}, {"seconds", 600}}));
  // The notice is already drawn before the listener below is registered.
  ASSERT_TRUE(wait_for([&] { return strip_reads(*this, "Welcome to Ultimate Team"); }));
  ASSERT_TRUE(eval("toast", R"(window.got = []; await window.__KVX__.listen("toast", (e) => window.got.push(e.payload)); return null;)"));
  // A listener registered later still receives the notice that is currently shown, as its JSON
  // payload.
  EXPECT_TRUE(wait_for([&] {
    const auto got = eval("toast", "return window.got");
    return got && *got == Value::array({R"({"kind":"welcome","players":412})"});
  }));
}

TEST_F(Desktop, AFatalErrorInAnyThreadWritesCrashLogAndEndsTheProcess) {
  for (const char* thread : {"worker", "main"}) {
    SCOPED_TRACE(thread);
    // Each pass removes the previous pass's crash.log, so the count below sees one report only.
    std::filesystem::remove(data() / "crash.log");
    start();
    wait_ready();
    (void)call("__test_fatal", {{"thread", thread}});
    EXPECT_EQ(wait_exit(), 134);
    const auto log = slurp(data() / "crash.log");
    // Exactly two newline-terminated lines are expected.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;  // the report line and its message
    EXPECT_NE(log.find(std::string("test: fatal error requested on ") + (thread == std::string("main") ? "the main thread" : "a worker thread")),
              std::string::npos)
        << log;
    // Once the windows exist, the report goes to crash.log alone.
    const auto said = slurp(this->log());
    EXPECT_EQ(said.find("kestavo: test: fatal error"), std::string::npos) << said;
  }
}

// A start that ends before any window exists says why on the standard error stream as well as in
// crash.log (when there is a data folder to hold one).
TEST_F(Desktop, AStartThatEndsBeforeItsWindowsSaysWhyOnTheErrorStreamAndInCrashLog) {
  // Each case lists the variables to unset, a window label for KVX_TEST_FAIL_WINDOW (or null), the
  // expected reason, and whether crash.log should hold it.
  struct Case {
    const char* name;
    std::vector<const char*> unset;
    const char* refused_window;
    std::string reason;
    bool crash_log;
  };
  const Case cases[] = {
      {"no display", {"DISPLAY"}, nullptr, "error while starting kestavo: cannot open the display", true},
      {"no data folder", {"HOME", "XDG_DATA_HOME"}, nullptr,
       "Failed to setup app: no data folder: neither XDG_DATA_HOME nor HOME is set", false},
      {"a window refused", {}, "overlay",
       "Failed to setup app: window overlay could not be created: refused by the test environment", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(data() / "crash.log");
    // Each EnvVar restores its variable when it is destroyed, so the unset variables come back at
    // the end of every pass.
    std::vector<std::unique_ptr<kvtest::EnvVar>> unset;
    for (const char* name : c.unset) unset.push_back(std::make_unique<kvtest::EnvVar>(name, nullptr));
    // A null window unsets KVX_TEST_FAIL_WINDOW, so only the third case refuses a window.
    kvtest::EnvVar refused("KVX_TEST_FAIL_WINDOW", c.refused_window);
    const auto errors = dir / (std::string(c.name) + ".stderr");
    // The shell sends standard error to the case's file and then execs the program, so pid is the
    // program's own and wait_exit waits on it.
    pid = spawn({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", KVX_KESTAVO_PATH, errors.string()}, log());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit(), 134);
    const auto said = slurp(errors);
    EXPECT_NE(said.find("kestavo: " + c.reason + "\n"), std::string::npos) << said;
    const auto crash = slurp(data() / "crash.log");
    // The report line ends with a colon, and the reason follows on the next, final line.
    if (c.crash_log) EXPECT_TRUE(crash.ends_with(":\n" + c.reason + "\n")) << crash;
    else EXPECT_EQ(crash, "");
  }
}

// Every execve of the program and the processes it starts, as strace sees them: the program is
// executed once (its web processes are other programs).
TEST_F(Desktop, AStartExecutesTheProgramOnce) {
  const auto trace = dir / "execve.trace";
  // strace follows every child with -f, keeps quiet with -qq, and writes only the execve calls to
  // the trace file; pid here is strace's.
  pid = spawn({"strace", "-f", "-qq", "-e", "trace=execve", "-o", trace.string(), KVX_KESTAVO_PATH}, log());
  ASSERT_GT(pid, 0);
  wait_ready();
  const std::string lines = slurp(trace);
  // With -f and -o, each trace line starts with its process id, so the first line's number is the
  // program's.
  const pid_t program = std::atoi(lines.c_str());
  ASSERT_GT(program, 0) << lines;
  int executions = 0;
  for (std::size_t at = 0; at < lines.size();) {
    // The last line may have no newline; the min turns npos into the end of the text.
    const std::size_t end = std::min(lines.find('\n', at), lines.size());
    const std::string line = lines.substr(at, end - at);
    // Only execve lines from the program's own pid are counted, so its child processes are left
    // out.
    if (std::atoi(line.c_str()) == program && line.find(" execve(") != std::string::npos) ++executions;
    at = end + 1;
  }
  EXPECT_EQ(executions, 1) << lines;
  // strace ends with the program it traces.
  ::kill(program, SIGTERM);
  EXPECT_TRUE(wait_exit().has_value());
}

// One call through the test socket straight from here: a kvx process per call would take longer
// than the gaps of a double tap.
std::string hook_call(const std::filesystem::path& socket, const std::string& request) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path is copied with its NUL but at most sizeof sun_path - 1 bytes, so the zeroed last byte
  // always ends the name.
  std::memcpy(addr.sun_path, socket.c_str(), std::min(socket.native().size() + 1, sizeof addr.sun_path - 1));
  std::string reply;
  // The request is one newline-terminated line; the reply is read until the peer closes, and a
  // failed connect or short send leaves it empty.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, (request + "\n").data(), request.size() + 1, MSG_NOSIGNAL) == static_cast<ssize_t>(request.size() + 1)) {
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

TEST_F(Desktop, AControllerShowsTheOverlayAndThePanelAndNavigates) {
  start();
  wait_ready();
  // kvx events writes each event to its own file, and its first line, "listening", marks when
  // events can no longer be missed.
  const pid_t events = spawn({KVX_KVX_PATH, "events"}, dir / "events.log");
  ASSERT_GT(events, 0);
  ASSERT_TRUE(wait_for([&] { return slurp(dir / "events.log").starts_with("listening\n"); }));
  const auto pad = [&](const std::string& args) {
    // Every pad step goes through hook_call and must answer {"ok":null}.
    EXPECT_EQ(hook_call(data() / "kvx-test.sock", R"({"call":"__test_pad","args":)" + args + "}"), "{\"ok\":null}\n")
        << args;
  };
  const auto heard = [&](const std::string& event, const std::string& payload) {
    // Events sent to no particular window carry an empty window field, so the whole line is
    // matched exactly.
    const std::string line = R"({"event":")" + event + R"(","payload":)" + payload + R"(,"window":""})";
    return wait_for([&] { return slurp(dir / "events.log").find(line) != std::string::npos; });
  };
  const auto mapped = [&](const char* label) {
    const auto id = xid(label);
    return wait_for([&] { return geometry(id) && geometry(id)->mapped; });
  };

  EXPECT_EQ(call("controller"), Value(nullptr));
  // Attaching makes the program announce the controller's name and kind as a "controller" event.
  pad(R"({"attach":{"name":"Wireless Controller","vendor":1356,"product":3302}})");
  const std::string info = R"({"name":"Wireless Controller","kind":"playstation"})";
  EXPECT_TRUE(heard("controller", info));
  // --raw prints the answer's JSON exactly as the event carried it.
  EXPECT_EQ(kvtest::run_kvx({"call", "--raw", "controller"}).out, info + "\n");

  // Held for 700 ms the View button shows the overlay, which then takes the navigation.
  pad(R"({"button":"back","down":true})");
  EXPECT_TRUE(mapped("overlay"));
  pad(R"({"button":"back","down":false})");
  pad(R"({"button":"a","down":true})");
  EXPECT_TRUE(heard("pad", R"("select")"));
  pad(R"({"button":"a","down":false})");
  // A full deflection of -32767 on the right stick's y axis is reported as pad-scroll 1.0, and raw
  // 0 brings the stick back to rest.
  pad(R"({"axis":"righty","raw":-32767})");
  EXPECT_TRUE(heard("pad-scroll", "1.0"));
  pad(R"({"axis":"righty","raw":0})");

  // A double tap shows the "Buy next" panel.
  EXPECT_FALSE(geometry(xid("missing"))->mapped);
  // Four calls of down, up, down, up are sent straight through the socket, fast enough to count as
  // one double tap.
  for (const bool down : {true, false, true, false}) pad(R"({"button":"back","down":)" + std::string(down ? "true" : "false") + "}");
  EXPECT_TRUE(mapped("missing"));

  pad(R"({"detach":true})");
  EXPECT_TRUE(heard("controller", "null"));
  EXPECT_EQ(call("controller"), Value(nullptr));
  // tracking.log records the connection, the hold and the double tap's mapped action.
  const auto log = slurp(data() / "tracking.log");
  EXPECT_NE(log.find(" pad: Wireless Controller connected\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" pad: View held → ToggleOverlay\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" → Some(ToggleMissing)\n"), std::string::npos) << log;
  ::kill(events, SIGTERM);
  ::waitpid(events, nullptr, 0);
}

}  // namespace
