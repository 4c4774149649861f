#pragma once
// The application's self-updater: asks the update endpoint for the release
// manifest, downloads the new executable (or, for an install made from the
// Debian package, the new package) with progress events, verifies its
// Minisign signature and installs it. The restart that follows is the
// shell's own (process control).
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "update/https_fetcher.h"
#include "update/minisign.h"
#include "update/release_installer.h"
#include "update/semantic_version.h"
#include "update/update_manifest.h"

namespace velkor::update {

struct UpdateChannel {
  QUrl endpoint;                // must be HTTPS
  std::string public_key;       // Base64 of the Minisign public-key file
  std::string target;           // platform key in the manifest, e.g. "linux-x86_64"
  std::string current_version;  // the running version
};

// An offered update, as answered by `check`.
struct AvailableUpdate {
  std::string current_version;
  UpdateManifest manifest;
};

struct DownloadListener {
  std::function<void(std::optional<std::uint64_t> total)> on_start;
  std::function<void(std::uint64_t piece)> on_progress;
  std::function<void()> on_finish;  // the whole file has arrived
};

class Updater {
 public:
  // `executable` is the running program's file, which an install replaces.
  // `trust` adds certificate authorities beyond the system's; release code
  // leaves it empty.
  Updater(UpdateChannel channel, std::filesystem::path executable, TlsTrust trust = {});
  // An updater whose releases `installer` puts in place; the manifest entry
  // read is the installer's kind.
  Updater(UpdateChannel channel, std::unique_ptr<ReleaseInstaller> installer, TlsTrust trust = {});

  // Answers the offered update when the manifest's version is greater than
  // the running one, nothing otherwise; fails on any network, format or
  // version error.
  void check(std::function<void(Result<std::optional<AvailableUpdate>>)> done);

  // Downloads the update's executable or package, verifies its signature
  // with the configured key and installs it. Nothing is installed unless
  // every check passes; on failure the running version stays.
  void download_and_install(const AvailableUpdate& update, DownloadListener listener, std::function<void(Status)> done);

 private:
  UpdateChannel channel_;
  std::unique_ptr<ReleaseInstaller> installer_;
  std::unique_ptr<HttpsFetcher> fetcher_;
};

}  // namespace velkor::update
