// kvx describe: the one-line text of a screen read given as JSON (the form the page readers
// print with --json and the test pages' expect.json hold).
#include <string>

#include "base/fs.hpp"
#include "base/text.hpp"
#include "kvx.hpp"
#include "scan/screen_read.hpp"

namespace {

using namespace kv;

// Declared ahead so that describe_command can hold the function.
int run_describe(kvx::Args args);
const kvx::Subcommand describe_command{"describe", "READ.json",
                                       "print the one-line text of a screen read (see \"Read JSON\" below)",
                                       run_describe};

// Takes exactly one path. A read failure and a parse failure are both reported with the path in
// front and end through fail.
int run_describe(kvx::Args args) {
  if (args.size() != 1) return kvx::usage_error(describe_command);
  const auto text = read_file(args[0]);
  if (!text) return kvx::fail(args[0] + ": " + text.error());
  // This accepts the same JSON the page readers print with --json, whose members are set out in
  // read_json_topic below.
  const auto read = scan::parse_screen_read(*text);
  if (!read) return kvx::fail(args[0] + ": " + read.error());
  // A name read from the screen may hold anything; the line stays one line.
  kvx::print_line(escape_control(scan::describe_screen_read(*read)));
  return 0;
}

// The "Read JSON" help section that describe's usage line points to. It lists each kind's members
// in order and how absent values read.
const kvx::HelpTopic read_json_topic{
    "Read JSON (kvx describe; the page readers' --json; expect.json of the test pages):",
    R"(  {"kind":K, ...}: K is AutoCompleteQuestion, Set, Swap, Pending, List, Summary, Cards, Bidding,
  BuySuccess, BuyConfirm, OwnedActions or Other, and the kind's members follow in this order:
    Set           name, slots [SlotRead], total, base, bonus
    Swap          name, cards [GridCard], details (SwapDetails)
    Pending       name, selection (a Set read)
    List          entries [{"name","score","progress":[filled,total]}]
    Summary       level, score, categories [a,b], sets [a,b], s_ranks [a,b], items, holographic, first_owner
    Cards         cards [GridCard], source ("other", "pack" or "bought")
    Bidding       card (GridCard), price
    BuyConfirm    price
    OwnedActions  name, points
  SlotRead     {"point_candidates","flag_pixels","position","points","rating","slot","mark_score","first_owner_mark"}
  GridCard     {"name","position","flag_pixels","rating","points","mark_score","first_owner_mark"}
  SwapDetails  {"total","total_delta","base","base_delta","bonus","bonus_delta","left_rating","right_rating",
                "left_position","right_position","left_points","right_points"}
  flag_pixels are 18 bytes: 2 rows x 3 cells of red, green, blue. An absent value is null; a member
  left out reads as absent, empty, 0 or false.
)"};

// The words format help section. Each box's y and height come from its text line rather than its
// own ink, so words on one line share them.
const kvx::HelpTopic words_topic{
    "Words (kvx ocr --json; words.json and regions.json of the test pages):",
    R"(  [{"text","x","y","width","height"}]: boxes in frame pixels, (x, y) the top-left corner; x and width
  are the word's ink, y and height its text line's (every word of a line has the same y and height).
)"};

}  // namespace
