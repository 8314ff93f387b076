// kvx prefs load DIR [--save]: the interface preferences that DIR/ui.json yields (the defaults
// for a missing or invalid file), compact; --save writes them back in ui.json's indented form.
#include <cstdio>

#include "kvx.hpp"
#include "lib/ui_prefs.hpp"

namespace {

int run(kvx::Args args);
const kvx::Subcommand command{"prefs", "load DIR [--save]",
                              "print the preferences DIR/ui.json yields; --save writes them back indented", run};

int run(kvx::Args args) {
  if (args.size() < 2 || args.size() > 3 || args[0] != "load" || (args.size() == 3 && args[2] != "--save"))
    return kvx::usage_error(command);
  const std::filesystem::path dir = args[1];
  const auto prefs = kv::lib::load_ui_prefs(dir);
  if (args.size() == 3) {
    if (auto written = kv::lib::write_ui_prefs(dir, prefs); !written) return kvx::fail(written.error());
  }
  kvx::print_line(kv::json::to_string(prefs));
  return 0;
}

}  // namespace
