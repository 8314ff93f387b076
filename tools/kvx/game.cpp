// kvx game [--flag true|false]: what the game integration sees of the running game on this
// desktop: {"running":B,"exe":PATH|null,"window":ID|null,"in_view":B}. exe is what the
// executable learner would store; in_view is one in-view decision starting from the flag.
#include <unistd.h>

#include "game/game_process.hpp"
#include "game/game_window.hpp"
#include "json/json.hpp"
#include "kvx.hpp"
#include "platform/linux/x11/window_list.hpp"

namespace {

int run(kvx::Args args);
const kvx::Subcommand command{"game", "[--flag true|false]",
                              "whether the game runs, its executable and window, and one in-view decision", run};

int run(kvx::Args args) {
  bool flag = false;
  if (args.size() == 2 && args[0] == "--flag" && (args[1] == "true" || args[1] == "false")) flag = args[1] == "true";
  else if (!args.empty()) return kvx::usage_error(command);

  kv::game::GameWindows game({kv::x11::x11_window_list(), kv::game::recorder_state(), kv::platform::proc_root(),
                              static_cast<kv::u32>(::getpid()), flag});
  const bool running = kv::game::game_process_running();
  const auto exe = kv::game::running_game_exe();
  const auto window = game.find_game_window();
  const bool in_view = game.game_in_view();
  std::string out;
  kv::json::Writer w(out);
  w.begin_object();
  w.member("running", running);
  w.member("exe", exe);
  w.member("window", window);
  w.member("in_view", in_view);
  w.end_object();
  kvx::print_line(out);
  return 0;
}

}  // namespace
