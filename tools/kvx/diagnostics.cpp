// kvx diag-picture: writes one diagnostics picture as the tracking loop's writer does and prints
// its reads.log line.
//
//   kvx diag-picture F.png DIR --number N --source S --on-screen MS --text T [--now SECS]
#include <cstdio>
#include <string>

#include "base/clock.hpp"
#include "diag/diagnostics.hpp"
#include "kvx.hpp"
#include "scan/diagnostics.hpp"
#include "scan/png.hpp"

namespace {

using namespace kv;

int run_diag_picture(kvx::Args args);
const kvx::Subcommand diag_picture_command{
    "diag-picture", "F.png DIR --number N --source S --on-screen MS --text T [--now SECS]",
    "write F.png as diagnostics picture N (DIR/NNNN.jpg) and append its reads.log line, which is printed",
    run_diag_picture};

// args[0] is the PNG and args[1] the folder; the rest must be flag and value pairs, so a flag with
// no value is a usage error, and a repeated flag keeps its last value.
int run_diag_picture(kvx::Args args) {
  if (args.size() < 2) return kvx::usage_error(diag_picture_command);
  std::optional<unsigned long long> number, on_screen, now;
  std::optional<std::string> source, text;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return kvx::usage_error(diag_picture_command);
    const std::string& flag = args[i];
    const std::string& value = args[++i];
    unsigned long long n = 0;
    if (flag == "--source") source = value;
    else if (flag == "--text") text = value;
    else if (!kvx::parse_u64(value, n)) return kvx::usage_error(diag_picture_command);
    else if (flag == "--number") number = n;
    else if (flag == "--on-screen") on_screen = n;
    else if (flag == "--now") now = n;
    else return kvx::usage_error(diag_picture_command);
  }
  // All four of --number, --source, --on-screen and --text are required, and the number must be 1
  // to diag::max_pictures.
  if (!number || !source || !on_screen || !text || *number == 0 || *number > diag::max_pictures)
    return kvx::usage_error(diag_picture_command);
  // --now is given in seconds and the fixed wall clock is set in milliseconds.
  if (now) set_fixed_wall_clock(*now * 1000);
  auto frame = scan::read_png_frame(args[0]);
  if (!frame) return kvx::fail(frame.error());
  char name[16];
  // The number is zero-padded to four digits: 7 names 0007.jpg.
  std::snprintf(name, sizeof name, "%04llu.jpg", *number);
  scan::PictureJob job{args[1], name, std::move(*frame), false, *source, *text, *on_screen, now_ms() / 1000};
  std::string line = scan::save_diagnostic_picture(job);
  // Drops the returned line's last character, its line end, before printing.
  line.pop_back();
  kvx::print_line(line);
  return 0;
}

}  // namespace
