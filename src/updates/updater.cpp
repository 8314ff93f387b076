/*
 * Turns the update settings into an Updater and drives the check and install flows built on fetch,
 * the manifest reader, the version order and signature verification. make validates the address,
 * the key and the running version once. check fetches and reads the manifest and compares
 * versions. install_update then runs download and verify in that order, puts the package in place
 * and restarts. A process-wide flag, taken through InstallSlot, lets only one install_update get
 * past its start at a time. Errors carry the "update_failed:" prefix except "update_game_running"
 * and the error of put_in_place, which passes as it stands.
 */
#include "updates/updater.hpp"

#include <atomic>

#include "updates/minisign.hpp"
#include "updates/version.hpp"

namespace kv::updates {

namespace {

// Shared by every thread; exchange reads and sets it in one atomic step, so two installs started
// together cannot both find it false.
std::atomic<bool> installing{false};

// Held by the one installation that runs.
class InstallSlot {
 public:
  // held_ is true only for the slot that turned the flag from false to true; a slot that found it
  // set holds nothing.
  InstallSlot() : held_(!installing.exchange(true)) {}
  ~InstallSlot() {
    // Only the holder clears the flag, so a refused second install cannot release the running
    // one's slot.
    if (held_) installing.store(false);
  }
  // A copy would clear the same flag a second time.
  InstallSlot(const InstallSlot&) = delete;
  InstallSlot& operator=(const InstallSlot&) = delete;
  explicit operator bool() const { return held_; }

 private:
  bool held_;
};

// Example: failed("no release for x") gives "update_failed:no release for x".
std::string failed(const std::string& why) { return "update_failed:" + why; }

}  // namespace

void put(json::Writer& w, const UpdateInfo& info) {
  w.begin_object();
  w.member("current", info.current);
  w.member("version", info.version);
  w.end_object();
}

// The checks run in this order: scheme, key present, key readable, running version readable; the
// first failure is the error, and the parsed version is discarded.
std::expected<Updater, std::string> Updater::make(UpdaterSettings settings) {
  if (!settings.endpoint.starts_with("https://"))
    return std::unexpected("the update address must be an HTTPS address: \"" + settings.endpoint + "\"");
  if (settings.pubkey.empty()) return std::unexpected(std::string("this build has no release public key"));
  auto key = parse_public_key_setting(settings.pubkey);
  if (!key) return std::unexpected(key.error());
  if (auto v = parse_version(settings.running_version); !v) return std::unexpected("running version " + v.error());
  return Updater(std::move(settings), *key);
}

std::expected<std::optional<Offer>, std::string> find_newer_release(const UpdaterSettings& settings) {
  // Checked before any request, so a running version that cannot be read fails without network
  // traffic.
  if (auto v = parse_version(settings.running_version); !v) return std::unexpected("running version " + v.error());
  auto text = fetch(TransferRequest{
      .url = settings.endpoint,
      .accept = "application/json",
      .ca_file = settings.ca_file,
      .what = "the update manifest",
      .status_error = "Update manifest request failed with status:",
      .limits = settings.manifest_limits,
  });
  if (!text) return std::unexpected(text.error());
  auto manifest = parse_manifest(*text, settings.platform);
  if (!manifest) return std::unexpected(manifest.error());
  auto newer = is_newer(settings.running_version, manifest->version);
  // The running version was read successfully above, so an error here can only come from the
  // manifest's version.
  if (!newer) return std::unexpected("the update manifest's version " + newer.error());
  // Equal or older gives success with no offer, not an error; a missing entry for this platform
  // only matters when the release is newer.
  if (!*newer) return std::optional<Offer>();
  if (!manifest->entry) return std::unexpected("no release for " + settings.platform);
  return std::optional<Offer>(Offer{manifest->version, std::move(*manifest->entry)});
}

std::expected<std::optional<Offer>, std::string> Updater::check() const { return find_newer_release(settings_); }

std::expected<std::string, std::string> Updater::download(const Offer& offer) const {
  return fetch(TransferRequest{
      .url = offer.entry.url,
      .accept = "application/octet-stream",
      .ca_file = settings_.ca_file,
      .what = "the package",
      .status_error = "Download request failed with status:",
      .limits = settings_.package_limits,
  });
}

// The manifest carries the signature file base64-encoded: decode it, parse it, then check it with
// the key against the offered version and this platform.
std::expected<void, std::string> Updater::verify(std::string_view package, const Offer& offer) const {
  auto file = base64_decode(offer.entry.signature);
  if (!file) return std::unexpected("the manifest's signature is " + file.error());
  auto sig = parse_signature(*file);
  if (!sig) return std::unexpected(sig.error());
  return verify_release(package, *sig, key_, offer.version, settings_.platform);
}

std::expected<std::optional<UpdateInfo>, std::string> check_for_update(const UpdaterSettings& settings) {
  // A new Updater is built on each call, so a setting that cannot be used surfaces as an
  // update_failed reply.
  auto updater = Updater::make(settings);
  if (!updater) return std::unexpected(failed(updater.error()));
  auto offer = updater->check();
  if (!offer) return std::unexpected(failed(offer.error()));
  if (!*offer) return std::optional<UpdateInfo>();
  return std::optional<UpdateInfo>(UpdateInfo{settings.running_version, (*offer)->version});
}

std::expected<InstallOutcome, std::string> install_update(const InstallContext& ctx) {
  // Before anything else, so that it is the answer while the game runs whatever the network does.
  if (ctx.seams.game_running && ctx.seams.game_running()) return std::unexpected(std::string("update_game_running"));
  // The slot lives until install_update returns, so it is also held across save_unsaved and the
  // restart.
  InstallSlot slot;
  if (!slot) return std::unexpected(failed("an update is already being installed"));

  auto updater = Updater::make(ctx.settings);
  if (!updater) return std::unexpected(failed(updater.error()));
  auto offer = updater->check();
  if (!offer) return std::unexpected(failed(offer.error()));
  if (!*offer) return InstallOutcome::nothing_newer;
  // Only checked once a newer release exists, so nothing_newer comes back even when the program's
  // file is unknown.
  if (!ctx.running) return std::unexpected(failed("the running program's file is unknown"));

  auto package = updater->download(**offer);
  if (!package) return std::unexpected(failed(package.error()));
  if (auto ok = updater->verify(*package, **offer); !ok) return std::unexpected(failed(ok.error()));
  if (auto placed = put_in_place(*ctx.running, *package, (*offer)->version, ctx.seams); !placed)
    return std::unexpected(placed.error());
  package->clear();
  package->shrink_to_fit();

  // Runs only after the new program is in place, so the save happens just before the restart.
  ctx.save_unsaved();
  if (auto restarted = ctx.restart(ctx.running->path); !restarted)
    return std::unexpected(failed("the new program is in place but could not be started: " + restarted.error()));
  // Reached only when restart returns success.
  return InstallOutcome::restarted;
}

}  // namespace kv::updates
