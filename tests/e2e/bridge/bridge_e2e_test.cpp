// A scripted browser extension against the real program on 127.0.0.1:47827: it pairs with the
// code, sends club, Gallery and card-definition captures, reports a block and its end, and
// closes the sync, while `kvx events` records what the interface is told. Then it misbehaves in
// every way it can and the program must keep serving without losing anything.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "bridge/server.hpp"
#include "json/json.hpp"
#include "support/event_log.hpp"
#include "support/machine_lock.hpp"
#include "support/own_home.hpp"
#include "support/process.hpp"
#include "support/raw_http.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

using kv::json::Value;
using kvtest::RawConnection;
using kvtest::RawResponse;
using kvtest::slurp;
using kvtest::wait_for;

constexpr unsigned short port = 47827;
constexpr const char* origin = "chrome-extension://kestavoextensionid";
constexpr const char* web_app = "https://www.ea.com/ea-sports-fc/ultimate-team/web-app/";

Value js(const std::string& text) {
  auto v = kv::json::parse(text);
  return v ? *v : Value();
}

class ScriptedExtension : public ::testing::Test {
 protected:
  // The extension's port is the machine's: one test binds it at a time, whichever checkout it runs
  // from. Taken by the first test, not as the program starts: listing the tests waits for nothing.
  static void SetUpTestSuite() { static const kvtest::MachineLock extension_port("port-47827"); }

  ScriptedExtension() {
    kvtest::use_own_home(dir.path());
    // The Web App opens through xdg-open: a stand-in records the address instead of a browser.
    kvtest::use_recording_opener(dir.path());
    ::setenv("KVX_TEST_BRIDGE_PORT", std::to_string(port).c_str(), 1);
  }
  ~ScriptedExtension() override {
    if (pid_ > 0 && !kvtest::exited(pid_)) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::filesystem::path data() const { return dir / "data" / "app.kestavo"; }

  // Starts the program and, once its hooks answer, the event recorder.
  void start() {
    pid_ = kvtest::spawn({KVX_KESTAVO_PATH}, dir / "kestavo.log");
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(wait_for([&] { return kvtest::kvx_call("sync_summary").has_value(); })) << slurp(dir / "kestavo.log");
    // The launcher tells the core its language as it first draws, before it shows the core's
    // answers: once it has, a language the test sets is not overwritten by the page's.
    ASSERT_TRUE(wait_for([&] {
      return kvtest::kvx_call("__test_eval", R"({"window":"main","script":"return performance.)"
                                             R"(getEntriesByName('kvx-launcher-first-full-render').length > 0"})") == "true";
    })) << slurp(dir / "kestavo.log");
    ASSERT_TRUE(event_log.start());
  }

  Value call(const std::string& name, const std::string& args = "{}") {
    const auto reply = kvtest::kvx_call(name, args);
    EXPECT_TRUE(reply.has_value()) << name << ": " << reply.error();
    return reply ? js(*reply) : Value();
  }

  // One request as the extension sends it: its origin, its token once it has one, its version.
  RawResponse request(const std::string& method, const std::string& target, const std::string& body = "",
                      std::string headers = "") {
    headers += "Origin: " + std::string(origin) + "\r\nX-KVX-Version: 0.10.5\r\n";
    if (!token.empty()) headers += "X-KVX-Token: " + token + "\r\n";
    RawConnection c(port);
    auto r = c.exchange(kvtest::http_request(method, target, headers, body));
    EXPECT_TRUE(r.has_value()) << method << " " << target;
    return r.value_or(RawResponse{});
  }
  Value capture(const std::string& url, const std::string& body) {
    const RawResponse r = request("POST", "/capture", R"({"url":")" + url + R"(","body":)" + body + "}");
    EXPECT_EQ(r.status, 200) << r.body;
    return js(r.body);
  }

  // The recorded events as (name, payload), once one named `last` has arrived (empty: at once).
  std::vector<std::pair<std::string, std::string>> events(std::string_view last = {}) { return event_log.events(last); }
  std::vector<std::string> toasts() {
    std::vector<std::string> out;
    for (const auto& [name, payload] : events())
      if (name == "toast") out.push_back(payload);
    return out;
  }

  kvtest::TempDir dir;
  kvtest::EventLog event_log{dir / "events.log"};
  std::string token;
  pid_t pid_ = -1;
};

const std::string club_page =
    R"({"itemData":[{"id":11,"itemType":"player","resourceId":50001,"rating":88,"name":"Keeper"},)"
    R"({"id":12,"itemType":"player","resourceId":50002,"rating":85},{"id":13,"itemType":"staff"}]})";

TEST_F(ScriptedExtension, PairsCapturesIsBlockedResumesAndClosesTheSync) {
  start();
  EXPECT_EQ(call("set_locale", R"({"locale":"de"})"), true);

  // Not paired yet: the ping says so and still reports the language and the latest version.
  RawResponse r = request("GET", "/ping");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), origin);
  EXPECT_EQ(r.body, R"({"abort":false,"app":"kestavo","authorized":false,"extension_latest":"0.10.5",)"
                    R"("locale":"de","sync_active":false,"synced_at":null})");
  EXPECT_EQ(request("POST", "/capture", "{}").status, 401);

  const Value info = call("bridge_info");
  EXPECT_TRUE(info["needs_pairing"].get<bool>());
  EXPECT_EQ(info["extension_version"], "0.10.5");
  r = request("POST", "/pair", R"({"code":" )" + info["pairing_code"].get<std::string>() + R"( "})");
  ASSERT_EQ(r.status, 200) << r.body;
  token = js(r.body)["token"].get<std::string>();
  EXPECT_EQ(token.size(), 64u);
  struct stat st{};
  ASSERT_EQ(::stat((data() / "pairing.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(call("bridge_info")["paired"].get<bool>());

  const Value started = call("start_sync");
  EXPECT_EQ(started["sync_active"], true);
  EXPECT_TRUE(wait_for([&] { return slurp(dir / "opened.txt") == std::string(web_app) + "\n"; }));
  r = request("GET", "/ping");
  EXPECT_NE(r.body.find(R"("authorized":true)"), std::string::npos);
  EXPECT_NE(r.body.find(R"("sync_active":true)"), std::string::npos);

  EXPECT_EQ(capture("kvx://club/1", club_page)["items"], 3);
  EXPECT_EQ(capture("kvx://gallery/league-13",
                    R"({"cards":[{"definitionId":50001,"isCollected":true,"gradingScore":40,"leagueId":13},)"
                    R"({"definitionId":70001,"isCollected":false,"gradingScore":20,"leagueId":13}]})")["items"],
            2);
  capture("https://utas.mob.v2.prd.futc-ext.gcp.ea.com/ut/game/fc27/defid?defId=70002",
          R"({"itemData":[{"resourceId":70002,"rating":90,"name":"Defined"}]})");

  r = request("POST", "/sync-blocked", R"({"reason":"webapp_not_ready"})");
  EXPECT_EQ(r.body, R"({"ok":true})");
  capture("kvx://club/2", R"({"itemData":[{"id":14,"itemType":"player"}]})");
  r = request("POST", "/sync-done", "{}");
  ASSERT_EQ(r.status, 200);
  const Value done = js(r.body);
  EXPECT_EQ(done["item_count"], 4);
  EXPECT_EQ(done["player_count"], 3);
  EXPECT_EQ(done["sync_active"], false);

  // What the interface was told, in order (notices travel as "toast"). The gallery model thread
  // announces its rebuilt views on its own schedule, which may come after "sync-done"; it is
  // waited for and left out of the order, as is the launcher's watch, which tells the main window
  // of the changed sync and pairing at its own 3 s pace.
  std::vector<std::string> names;
  bool gallery_updated = false;
  events("sync-done");
  for (const auto& [name, payload] : events("gallery-updated")) {
    if (name == "gallery-updated") gallery_updated = true;
    else if (name != "launcher-changed") names.push_back(name);
  }
  EXPECT_TRUE(gallery_updated);
  EXPECT_EQ(names, (std::vector<std::string>{"bridge-paired", "toast", "sync-update", "toast", "sync-update",
                                             "sync-update", "toast", "sync-blocked", "toast", "sync-resumed",
                                             "toast", "sync-update", "toast", "sync-done"}))
      << slurp(dir / "events.log");
  EXPECT_EQ(toasts(), (std::vector<std::string>{
                          R"({"count":2,"kind":"sync","phase":"club","state":"running"})",
                          R"({"count":2,"done":1,"kind":"sync","phase":"gallery","set":"Premier League","state":"running","total":17})",
                          R"({"kind":"sync","reason":"webapp_not_ready","state":"login"})",
                          R"({"kind":"sync","state":"running"})",
                          R"({"count":3,"kind":"sync","phase":"club","state":"running"})",
                          R"({"count":3,"kind":"sync","state":"done"})",
                      }));

  const std::string log = slurp(data() / "tracking.log");
  EXPECT_NE(log.find(" sync blocked: webapp_not_ready \u2013 the user has to sign in to the Web App\n"), std::string::npos);
  EXPECT_NE(log.find(" sync resumed: signed in to the Web App\n"), std::string::npos);

  // The close saved the record: the club page of this sync, its Gallery cards and the definition.
  const Value snapshot = js(slurp(data() / "snapshot.json"));
  ASSERT_TRUE(snapshot.is_object());
  EXPECT_TRUE(snapshot["synced_at"].is_number_unsigned());
  for (const char* id : {"11", "12", "13", "14"}) EXPECT_TRUE(snapshot["items"].contains(id)) << id;
  for (const char* id : {"50001", "70001", "70002"}) EXPECT_TRUE(snapshot["gallery"].contains(id)) << id;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data() / "captures"), {}), 1)
      << "the Web App response, and only it, is in the archive";

  for (const char* file : {"events.log", "kestavo.log"}) EXPECT_EQ(slurp(dir / file).find(token), std::string::npos) << file;
  EXPECT_EQ(log.find(token), std::string::npos);
}

TEST_F(ScriptedExtension, BadInputNeverHurts) {
  start();
  const Value info = call("bridge_info");
  token = js(request("POST", "/pair", R"({"code":")" + info["pairing_code"].get<std::string>() + R"("})").body)["token"]
              .get<std::string>();
  call("start_sync");
  capture("kvx://club/1", club_page);
  request("POST", "/sync-done", "");
  const std::string saved = slurp(data() / "snapshot.json");
  ASSERT_FALSE(saved.empty());

  struct Case {
    const char* what;
    std::string raw;
    int status;
  };
  const std::string auth = "Origin: " + std::string(origin) + "\r\nX-KVX-Token: " + token + "\r\n";
  const Case cases[] = {
      {"malformed JSON", kvtest::http_request("POST", "/capture", auth, R"({"url":"kvx://club/1","body":)"), 400},
      {"deep nesting", kvtest::http_request("POST", "/capture", auth, std::string(5000, '[')), 400},
      {"body over the limit",
       "POST /capture HTTP/1.1\r\nHost: 127.0.0.1:47827\r\n" + auth + "Content-Length: 20971521\r\n\r\n", 400},
      {"wrong token", kvtest::http_request("POST", "/capture", "X-KVX-Token: " + std::string(64, '0') + "\r\n", "{}"), 401},
      {"missing token", kvtest::http_request("POST", "/sync-done", "", "{}"), 401},
      {"web page origin", kvtest::http_request("POST", "/pair", "Origin: https://evil.example\r\n", "{}"), 403},
      {"rebound host", kvtest::http_request("GET", "/ping", "", "", "evil.example:47827"), 403},
      {"page fetch without origin", kvtest::http_request("GET", "/ping", "Sec-Fetch-Site: cross-site\r\n"), 403},
  };
  for (const Case& c : cases) {
    RawConnection conn(port);
    const auto r = conn.exchange(c.raw);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
  }

  // Slow clients hold only their own connection; a burst of clients is served.
  RawConnection slow(port);
  slow.send("POST /capture HTTP/1.1\r\nHost: 127.0.0.1:47827\r\nContent-Length: 100\r\n\r\n{");
  std::atomic<int> served{0};
  std::vector<std::thread> burst;
  for (int i = 0; i < 48; ++i) {
    burst.emplace_back([&] {
      RawConnection c(port);
      auto r = c.exchange(kvtest::http_request("GET", "/ping"));
      if (r && r->status == 200) ++served;
    });
  }
  for (auto& t : burst) t.join();
  EXPECT_EQ(served, 48);

  EXPECT_EQ(request("GET", "/ping").status, 200);
  EXPECT_EQ(slurp(data() / "snapshot.json"), saved) << "nothing in snapshot.json is lost or rewritten";
  EXPECT_FALSE(kvtest::exited(pid_).has_value());
}

TEST_F(ScriptedExtension, APortInUseIsReportedAndTheProgramRunsOn) {
  auto taken = kv::bridge::bind_listener(port);
  ASSERT_TRUE(taken) << taken.error();
  start();
  const auto reply = kvtest::kvx_call("bridge_info");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "bridge_port_in_use:47827 (Address already in use (os error 98))");
  EXPECT_EQ(call("sync_summary")["sync_active"], false);
}

}  // namespace
