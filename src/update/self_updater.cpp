/*
 * Translates between the page's handles and JSON texts and the Updater's typed calls. A check that
 * finds an update stores it in offered_ under a new number, and download_and_install() looks that
 * number up, so a check has to come first. The constructors settle one of three states: a working
 * updater_, an error text in channel_error_, or neither, which means updates are off.
 */
#include "update/self_updater.h"

#include <nlohmann/json.hpp>

#include "update/executable_installer.h"
#include "update/update_channel.h"

namespace velkor::update {
namespace {

using nlohmann::json;

QString text_of(const json& value) { return QString::fromStdString(value.dump()); }

}  // namespace

// The installer is looked up just for an active build, because that lookup may start a dpkg-query
// process. The null pointer passed otherwise is not used: the constructor it reaches returns
// first.
SelfUpdater::SelfUpdater()
    : SelfUpdater(updates_active(), release_update_channel(),
                  updates_active() ? release_installer(running_executable()) : nullptr) {}

SelfUpdater::SelfUpdater(bool active, Result<UpdateChannel> channel, std::filesystem::path executable, TlsTrust trust)
    : SelfUpdater(active, std::move(channel), std::make_unique<ExecutableInstaller>(std::move(executable)),
                  std::move(trust)) {}

SelfUpdater::SelfUpdater(bool active, Result<UpdateChannel> channel, std::unique_ptr<ReleaseInstaller> installer,
                         TlsTrust trust) {
  if (!active) return;
  if (!channel) {
    channel_error_ = channel.error();
    return;
  }
  updater_.emplace(std::move(*channel), std::move(installer), std::move(trust));
}

void SelfUpdater::check(std::function<void(bool ok, const QString& payload)> done) {
  if (!updater_) {
    if (channel_error_.empty()) done(true, QStringLiteral("null"));
    else done(false, QString::fromStdString(channel_error_));
    return;
  }
  updater_->check([this, done = std::move(done)](Result<std::optional<AvailableUpdate>> result) {
    if (!result) {
      done(false, QString::fromStdString(result.error()));
      return;
    }
    // The outer Result tells whether the check worked, the inner optional whether there is an
    // update; "no update" is therefore a success with the payload null.
    if (!result->has_value()) {
      done(true, QStringLiteral("null"));
      return;
    }
    const int handle = next_handle_++;
    // This refers into `result`, so the JSON answer must be built before the move into offered_
    // below empties it.
    const AvailableUpdate& update = **result;
    const json answer = {{"handle", handle},
                         {"currentVersion", update.current_version},
                         {"version", update.manifest.version_text},
                         {"date", update.manifest.pub_date.empty() ? json() : json(update.manifest.pub_date)},
                         {"notes", update.manifest.notes},
                         {"rawJson", update.manifest.raw}};
    offered_.insert_or_assign(handle, std::move(**result));
    done(true, text_of(answer));
  });
}

void SelfUpdater::download_and_install(int handle, const std::function<void(const QString& event_json)>& on_event,
                                       std::function<void(bool ok, const QString& error)> done) {
  // Only a check of an active updater hands out handles.
  const auto offered = offered_.find(handle);
  // The entry stays in offered_ after the install, so a failed one can be tried again with the
  // same handle until close() drops it.
  if (offered == offered_.end() || !updater_) {
    done(false, QStringLiteral("unknown update handle %1").arg(handle));
    return;
  }
  // Each lambda keeps its own copy of on_event, since the caller's reference may be gone by the
  // time the download reports.
  DownloadListener listener{
      [on_event](std::optional<std::uint64_t> total) {
        on_event(text_of({{"event", "Started"}, {"data", {{"contentLength", total ? json(*total) : json()}}}}));
      },
      [on_event](std::uint64_t piece) {
        on_event(text_of({{"event", "Progress"}, {"data", {{"chunkLength", piece}}}}));
      },
      [on_event] {
        on_event(text_of({{"event", "Finished"}}));
      }};
  updater_->download_and_install(offered->second, std::move(listener), [done = std::move(done)](const Status& status) {
    done(status.ok(), status.ok() ? QString() : QString::fromStdString(status.error()));
  });
}

}  // namespace velkor::update
