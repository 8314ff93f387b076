// kvx recorders [PASSES]: passes of the screen-recorder watch on this desktop, one a second
// (default one pass), each as {"label":L|null,"pids":[...],"log":TEXT|null}.
#include <cstdio>

#include "base/clock.hpp"
#include "game/recorders.hpp"
#include "game/watchers.hpp"
#include "kvx.hpp"
#include "platform/linux/x11/window_list.hpp"

namespace {

// Declared ahead so that command can hold the function.
int run(kvx::Args args);
const kvx::Subcommand command{"recorders", "[PASSES]", "look for screen recorders, a pass a second", run};

// PASSES must be a positive decimal number. Zero, bad text, or more than one argument is a usage
// error.
int run(kvx::Args args) {
  unsigned long long passes = 1;
  if (args.size() > 1 || (args.size() == 1 && (!kvx::parse_u64(args[0], passes) || passes == 0)))
    return kvx::usage_error(command);
  kv::game::RecorderWatch watch(kv::game::recorder_state(), kv::x11::x11_window_list());
  for (unsigned long long i = 0; i < passes; ++i) {
    // The sleep comes only between passes, so the first pass runs at once and N passes wait N−1
    // intervals.
    if (i > 0) kv::mono_sleep(kv::game::recorder_watch_interval);
    const auto pass = watch.pass();
    std::string out;
    kv::json::Writer w(out);
    w.begin_object();
    w.member("label", pass.label);
    w.member("pids", pass.pids);
    w.member("log", pass.log);
    w.end_object();
    kvx::print_line(out);
    // Each pass is flushed as it is printed, so a reader on a pipe sees it then rather than at
    // exit.
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace
