// kvx installs [--game-exe PATH] [--epic-dir DIR]: the game's installs as a launch finds them
// (Steam under $HOME; Epic's manifests in DIR), one {"kind":K,"id":ID,"exe":PATH} a line, then
// what a launch would do: {"launch":ADDRESS}, {"spawn":PATH,"cwd":DIR} or {"error":CODE}.
// Starts nothing.
#include "game/installs.hpp"
#include "kvx.hpp"

namespace {

int run(kvx::Args args);
const kvx::Subcommand command{"installs", "[--game-exe PATH] [--epic-dir DIR]",
                              "the game's installs and what a launch would start (starts nothing)", run};

int run(kvx::Args args) {
  std::optional<std::string> game_exe;
  kv::game::InstallSources sources = kv::game::host_install_sources();
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return kvx::usage_error(command);
    if (args[i] == "--game-exe") game_exe = args[i + 1];
    else if (args[i] == "--epic-dir") sources.epic_manifests = args[i + 1];
    else return kvx::usage_error(command);
  }
  const auto steam = sources.steam_root ? kv::game::steam_installs(*sources.steam_root) : std::vector<kv::game::GameInstall>{};
  const auto epic =
      sources.epic_manifests ? kv::game::epic_installs(*sources.epic_manifests) : std::vector<kv::game::GameInstall>{};
  for (const auto* list : {&steam, &epic})
    for (const auto& install : *list) kvx::print_line(kv::json::to_string(install));

  const auto action = kv::game::choose_launch(game_exe, steam, epic, sources);
  std::string out;
  kv::json::Writer w(out);
  w.begin_object();
  if (!action) {
    w.member("error", action.error());
  } else if (const auto* open = std::get_if<kv::game::OpenAddress>(&*action)) {
    w.member("launch", open->address);
  } else {
    const auto& start = std::get<kv::game::StartExe>(*action);
    w.member("spawn", start.exe.string());
    w.member("cwd", start.cwd.string());
  }
  w.end_object();
  kvx::print_line(out);
  return 0;
}

}  // namespace
