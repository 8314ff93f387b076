// The updater: whether a newer release exists, and installing it.
//
// Checking fetches the manifest and compares its version with the running one. Installing
// checks, downloads the package, verifies that it was signed with the release key as this very
// version for this platform, puts it in place of the running program, has what is unsaved
// saved, and restarts into it. One installation runs at a time; every failure before the restart
// leaves the program as it was. Both run on the caller's thread, which they may hold for as long
// as the download takes.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "json/json.hpp"
#include "updates/installer.hpp"
#include "updates/manifest.hpp"
#include "updates/minisign.hpp"
#include "updates/transfer.hpp"

namespace kv::updates {

struct UpdaterSettings {
  std::string endpoint;  // the manifest's address
  std::string pubkey;    // the release public key, setting form
  std::string ca_file;   // empty: the system's certificate authorities
  std::string running_version;
  std::string platform = current_platform();
  TransferLimits manifest_limits{.max_bytes = manifest_max_bytes, .deadline = manifest_deadline};
  TransferLimits package_limits{.max_bytes = package_max_bytes, .deadline = package_deadline};
};

// The reply of a check that found a newer release.
struct UpdateInfo {
  std::string current;
  std::string version;
  bool operator==(const UpdateInfo&) const = default;
};
void put(json::Writer& w, const UpdateInfo& info);

// A newer release for this platform, as the manifest offers it.
struct Offer {
  std::string version;
  ReleaseEntry entry;
};

// The newer release that the manifest at settings.endpoint offers for settings.platform, or none;
// needs no key. The error is the reason.
std::expected<std::optional<Offer>, std::string> find_newer_release(const UpdaterSettings& settings);

class Updater {
 public:
  // Fails when a setting cannot be used (the address, the key, the running version).
  static std::expected<Updater, std::string> make(UpdaterSettings settings);

  // A newer release, none, or why the manifest could not be had.
  std::expected<std::optional<Offer>, std::string> check() const;
  // The package, whole.
  std::expected<std::string, std::string> download(const Offer& offer) const;
  // The package was signed with the release key as offer.version for this platform.
  std::expected<void, std::string> verify(std::string_view package, const Offer& offer) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  Updater(UpdaterSettings settings, PublicKey key) : settings_(std::move(settings)), key_(key) {}
  UpdaterSettings settings_;
  PublicKey key_;
};

// check_update: none when nothing newer exists; errors are reply texts ("update_failed:...").
std::expected<std::optional<UpdateInfo>, std::string> check_for_update(const UpdaterSettings& settings);

struct InstallContext {
  UpdaterSettings settings;
  std::optional<ProgramFile> running;  // none: the program's file is unknown
  InstallSeams seams;
  // Saves what the orderly exit saves; runs after the package is in place, before the restart.
  std::function<void()> save_unsaved = [] {};
  // Starts the new program in this process; comes back only with the reason it could not.
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> restart =
      [](const std::filesystem::path& path) -> std::expected<void, std::string> {
    return std::unexpected(restart_into(path));
  };
};

enum class InstallOutcome { nothing_newer, restarted };

// install_update. "restarted" comes back only from a restart that returns success (tests);
// errors are reply texts: "update_game_running" or "update_failed:...".
std::expected<InstallOutcome, std::string> install_update(const InstallContext& ctx);

}  // namespace kv::updates
