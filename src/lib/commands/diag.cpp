// The diagnostics mode.
#include <filesystem>

#include "base/fs.hpp"
#include "lib/app_state.hpp"
#include "lib/commands/handlers.hpp"

namespace kv::lib {

namespace {

// Answers {"remaining":N} with the seconds left while the check is on, else {"remaining":null}; a
// check that is on with 90 seconds left gives {"remaining":90}.
Reply reply_status(const DiagnosticsCheck& check) {
  return check.on ? "{\"remaining\":" + std::to_string(check.remaining_s) + "}" : std::string("{\"remaining\":null}");
}

}  // namespace

Reply cmd_diagnostics_status(Ctx& ctx) { return reply_status(ctx.app.diagnostics_active()); }

Reply cmd_open_diagnostics(Ctx& ctx) {
  const auto folder = ctx.app.data_dir() / "diagnostics";
  std::error_code ec;
  // Creates the folder first so that there is something to open; the error_code form turns a
  // failure into an error reply instead of an exception.
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  if (auto opened = ctx.app.open_url(folder.string()); !opened) {
    std::string error = opened.error();
    // Overwrites the first 14 characters, the length of "browser_failed", with
    // "open_folder_failed" and keeps any text after them.
    error.replace(0, std::string_view("browser_failed").size(), "open_folder_failed");
    return std::unexpected(std::move(error));
  }
  return reply_null();
}

Reply cmd_set_diagnostics(Ctx& ctx, bool on) {
  if (!on) {
    diag::switch_off(ctx.app.data_dir(), ctx.app.diagnostics);
    // Answers from a default check, which is off, so the reply is {"remaining":null}.
    return reply_status({});
  }
  if (auto started = diag::switch_on(ctx.app.data_dir(), ctx.app.diagnostics); !started)
    return std::unexpected(started.error());
  return reply_status(ctx.app.diagnostics_active());
}

}  // namespace kv::lib
