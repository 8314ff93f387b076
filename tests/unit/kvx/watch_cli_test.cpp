/*
 * Tests the kvx command-line tool through run_kvx, which gives back an exit status and the output
 * text. A watch-sim scenario written into a temporary directory must print one JSON object per
 * line. A scenario that fails to parse and a file that cannot be read both exit with 1 and an
 * "error: " line, while malformed argument lists for several subcommands exit with 2.
 */
#include <gtest/gtest.h>

#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(KvxWatchSim, PrintsWhatTheWatchDid) {
  kvtest::TempDir dir;
  // One step at time 0 and a run until 150; the only look expected is at 100, carrying the step's
  // fill of 12.
  kvtest::spit(dir / "s.json", R"({"until":150,"steps":[{"at":0,"session":"main_menu","window":[64,36],"fill":12}]})");
  const auto r = kvtest::run_kvx({"watch-sim", (dir / "s.json").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\"at\":0,\"open\":\"ok\"}\n"
            "{\"at\":0,\"log\":\"watch: continuous watching of the game window started\"}\n"
            "{\"at\":100,\"look\":12}\n");
}

TEST(KvxWatchSim, RefusesWhatItCannotRun) {
  // The scenario is passed as inline JSON text rather than a path, and the error names the failing
  // field by its dotted path.
  const auto malformed = kvtest::run_kvx({"watch-sim", R"({"until":10,"steps":[{"at":0,"session":"lobby"}]})"});
  EXPECT_EQ(malformed.status, 1);
  EXPECT_EQ(malformed.out, "error: steps.0.session: unknown game session \"lobby\"\n");
  const auto missing = kvtest::run_kvx({"watch-sim", "/nonexistent/scenario.json"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.out.starts_with("error: ")) << missing.out;
  // Each of these argument lists is malformed, so it must give status 2, which sets it apart from
  // the status 1 of a scenario that cannot be run.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"watch-sim"}, {"watch", "x"}, {"watch", "5", "--ms", "0"},
        {"watch", "5", "--request-at", "10"}, {"capture", "window", "x", "o.png"}, {"capture", "screen"},
        {"grab"}, {"grab", "--window", "x", "o.png"}, {"grab", "--own", "1,,2", "o.png"}}) {
    EXPECT_EQ(kvtest::run_kvx(args).status, 2) << args[0];
  }
}

}  // namespace
