#pragma once
// The self-updater as the page sees it: a check that answers an update
// handle with the offered release, and a download-and-install on such a
// handle that reports its progress as events. The page never supplies a
// download address: it only names a handle that a check produced here.
#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "update/updater.h"

namespace velkor::update {

class SelfUpdater {
 public:
  // This build's updater: `updater.active` and the configured release
  // channel; the running executable is noted now, before an install can
  // replace its file, and so is whether the Debian package installed it.
  SelfUpdater();

  // An updater that is not `active` makes no updater at all: it never asks
  // and installs nothing. An active one whose `channel` failed answers every
  // check with that failure. `trust` as for Updater.
  SelfUpdater(bool active, Result<UpdateChannel> channel, std::filesystem::path executable, TlsTrust trust = {});
  // The same with the way releases are installed given.
  SelfUpdater(bool active, Result<UpdateChannel> channel, std::unique_ptr<ReleaseInstaller> installer,
              TlsTrust trust = {});

  // ok: JSON text of null (no update) or of the update
  //   {"handle", "currentVersion", "version", "date", "notes", "rawJson"};
  // otherwise the failure's text. Without an active updater: always null.
  void check(std::function<void(bool ok, const QString& payload)> done);

  // Events are JSON texts: {"event":"Started","data":{"contentLength":n|null}},
  // {"event":"Progress","data":{"chunkLength":n}}, {"event":"Finished"}.
  void download_and_install(int handle, const std::function<void(const QString& event_json)>& on_event,
                            std::function<void(bool ok, const QString& error)> done);

  // Forgets a handle the page no longer needs.
  void close(int handle) { offered_.erase(handle); }

 private:
  std::optional<Updater> updater_;
  std::string channel_error_;  // why an active updater has no usable channel
  std::map<int, AvailableUpdate> offered_;
  int next_handle_ = 1;
};

}  // namespace velkor::update
