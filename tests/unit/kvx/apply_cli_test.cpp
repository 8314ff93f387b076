/*
 * Runs kvx apply against a temporary data folder holding a small club snapshot and a JSON-lines
 * file of timed reads. Each read gives one output line holding its report, notices and log lines,
 * and the snapshot file is rewritten with the result. The second test shows that one bad line
 * stops the whole file: nothing is applied, the snapshot keeps its exact text, and the error names
 * the line.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

// Two gallery entries with scores 100 and 80, which the Set read's points match, so both cards are
// identified.
constexpr const char* club =
    R"({"items":{},"endpoints":{},"gallery":{)"
    R"("1":{"def_id":1,"score":100,"collected":true,"rareflag":72,"name":"Alpha One","rating":90},)"
    R"("2":{"def_id":2,"score":80,"collected":true,"rareflag":72,"name":"Beta Two","rating":88}}})";

// A data folder holding the club, with no packaged copies to merge.
std::filesystem::path data_folder(const kvtest::TempDir& dir) {
  // The last argument 1 overwrites any value already in the environment.
  setenv("LOCALAPPDATA", "", 1);
  const auto data = dir / "data";
  std::filesystem::create_directories(data);
  kvtest::spit(data / "snapshot.json", club);
  return data;
}

TEST(KvxApply, AppliesEachReadWithItsNoticesAndLogLines) {
  kvtest::TempDir dir;
  const auto data = data_folder(dir);
  kvtest::spit(dir / "reads.jsonl",
               R"({"at":0,"read":{"kind":"Set","name":"Heroes","slots":[{"points":100,"point_candidates":[100]},{"points":80,"point_candidates":[80]}]}})"
               "\n"
               R"({"at":1500,"read":{"kind":"Summary","level":3},"in_view":false})"
               "\n"
               R"({"at":2000,"read":{"kind":"AutoCompleteQuestion"},"first":false})"
               "\n");
  // --now fixes the clock at 1700000000000 ms; each read's at is added to it, so the read at 1500
  // is stored as 1700000001500.
  const auto r = kvtest::run_kvx({"apply", data.string(), (dir / "reads.jsonl").string(), "--now", "1700000000000"});
  EXPECT_EQ(r.status, 0);
  // Reads without a report, such as AutoCompleteQuestion, still give a line, with a null report
  // and an empty log.
  EXPECT_EQ(r.out,
            R"({"at":0,"report":{"kind":"set","set_key":"set-102","set_name":"Heroes","verified":true,"cards_read":2,"facts_changed":2,"identified":2,"ambiguous":0},)"
            R"("notices":[{"notice":{"kind":"progress","name":"Heroes","what":"set"},"seconds":null},{"notice":{"cards":2,"identified":2,"kind":"read","set_name":"Heroes","state":"read","total":null},"seconds":4}],)"
            R"("log":["SET \"Heroes\" total=None base=None points=[100 80] → Heroes (set) verified=true cards=2 identified=2 ambiguous=0 facts=2"]})"
            "\n"
            R"({"at":1500,"report":{"kind":"summary","set_key":"","set_name":"","verified":true,"cards_read":0,"facts_changed":0,"identified":0,"ambiguous":0},)"
            R"("notices":[{"hide":true}],"log":["SUMMARY GallerySummary { level: Some(3), score: None, categories: None, sets: None, s_ranks: None, items: None, holographic: None, first_owner: None } →  (summary) verified=true cards=0 identified=0 ambiguous=0 facts=0"]})"
            "\n"
            R"({"at":2000,"report":null,"notices":[{"hide":true},{"notice":{"kind":"autocomplete","set_name":"Heroes"},"seconds":8}],"log":[]})"
            "\n");
  // The summary's level lands in the rewritten snapshot.
  EXPECT_NE(kvtest::slurp(data / "snapshot.json").find(R"("summary":{"level":3,)"), std::string::npos);
  EXPECT_NE(kvtest::slurp(data / "snapshot.json").find(R"("at":1700000001500)"), std::string::npos);
}

TEST(KvxApply, ABadLineAppliesNothing) {
  kvtest::TempDir dir;
  const auto data = data_folder(dir);
  // Refused in turn: an unknown read kind, a missing at, an at earlier than the line before, a
  // line that is not an object, and a non-boolean first.
  for (const char* bad : {R"({"at":5,"read":{"kind":"Nonsense"}})", R"({"read":{"kind":"Other"}})",
                          R"({"at":0,"read":{"kind":"Other"}})", R"([1,2])", R"({"at":9,"read":{"kind":"Other"},"first":1})"}) {
    SCOPED_TRACE(bad);
    // A valid first line comes before each bad one, so the run shows the good line is not applied
    // either.
    kvtest::spit(dir / "reads.jsonl", std::string(R"({"at":1,"read":{"kind":"Summary","level":3}})") + "\n" + bad + "\n");
    const auto r = kvtest::run_kvx({"apply", data.string(), (dir / "reads.jsonl").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.starts_with(R"({"error":)")) << r.out;
    // The error ends with the 1-based number of the bad line, here 2.
    EXPECT_TRUE(r.out.ends_with(",\"line\":2}\n")) << r.out;
    EXPECT_EQ(kvtest::slurp(data / "snapshot.json"), club);
  }
  // Leaving out the reads file is a usage error, status 2.
  EXPECT_EQ(kvtest::run_kvx({"apply", data.string()}).status, 2);
}

}  // namespace
