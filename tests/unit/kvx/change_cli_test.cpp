/*
 * Feeds kvx change a trace of timed thumbnail samples and checks one JSON line per pass, giving
 * motion, change, swap and read. The blank line in the trace adds no pass, so six samples give six
 * passes. A bad sample fails the whole run with status 1, an error naming its line, and no pass
 * lines at all.
 */
#include <gtest/gtest.h>

#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(KvxChange, PassesOfATrace) {
  kvtest::TempDir dir;
  kvtest::spit(dir / "trace.jsonl",
               R"({"at":0,"thumb":{"fill":0},"speed":{"interval_ms":1000,"still":2}})"
               "\n"
               R"({"at":150,"thumb":{"fill":0}})"
               "\n"
               R"({"at":300,"thumb":{"fill":0},"outcome":{"ocr":true,"kind":"set","verified":true}})"
               "\n\n"
               R"({"at":450,"thumb":{"fill":0}})"
               "\n"
               R"({"at":600,"thumb":{"fill":0}})"
               "\n"
               R"({"at":750,"thumb":{"fill":0,"rects":[[0,0,64,18,255],[0,18,1,19,26]]}})"
               "\n");
  const auto r = kvtest::run_kvx({"change", (dir / "trace.jsonl").string()});
  EXPECT_EQ(r.status, 0);
  // The outcome given at 300 shows up as read "first" in pass 3, and the rectangles added at 750
  // give pass 6 its non-zero motion and change.
  EXPECT_EQ(r.out,
            "{\"pass\":1,\"motion\":100,\"change\":100,\"swap\":false,\"read\":\"none\"}\n"
            "{\"pass\":2,\"motion\":0,\"change\":100,\"swap\":false,\"read\":\"none\"}\n"
            "{\"pass\":3,\"motion\":0,\"change\":100,\"swap\":false,\"read\":\"first\"}\n"
            "{\"pass\":4,\"motion\":0,\"change\":0,\"swap\":false,\"read\":\"none\"}\n"
            "{\"pass\":5,\"motion\":0,\"change\":0,\"swap\":false,\"read\":\"verify\"}\n"
            "{\"pass\":6,\"motion\":50,\"change\":50,\"swap\":false,\"read\":\"none\"}\n");

  // Refused in turn: fill above 255, a rectangle past the 64-pixel width, a missing thumb, an at
  // earlier than the line before, a still of 0, a non-string outcome kind, and a line that is not
  // JSON.
  for (const char* bad : {R"({"at":9,"thumb":{"fill":256}})", R"({"at":9,"thumb":{"fill":0,"rects":[[0,0,65,1,9]]}})",
                          R"({"at":9})", R"({"at":4,"thumb":{"fill":0}})", R"({"at":9,"thumb":{"fill":0},"speed":{"still":0}})",
                          R"({"at":9,"thumb":{"fill":0},"outcome":{"kind":3}})", "nope"}) {
    SCOPED_TRACE(bad);
    kvtest::spit(dir / "bad.jsonl", std::string(R"({"at":5,"thumb":{"fill":0}})") + "\n" + bad + "\n");
    const auto b = kvtest::run_kvx({"change", (dir / "bad.jsonl").string()});
    EXPECT_EQ(b.status, 1);
    EXPECT_TRUE(b.out.starts_with(R"({"error":)") && b.out.ends_with(",\"line\":2}\n")) << b.out;
    // No pass is printed even for the valid first line, so the whole trace is checked before any
    // output.
    EXPECT_EQ(b.out.find("pass"), std::string::npos);
  }
}

}  // namespace
