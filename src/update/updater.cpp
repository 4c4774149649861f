#include "update/updater.h"

#include <QProcess>
#include <QString>

#include "base/utf8_path.h"
#include "update/executable_install.h"

namespace velkor::update {

Updater::Updater(UpdateChannel channel, InstallTarget install, TlsTrust trust)
    : channel_(std::move(channel)),
      install_(std::move(install)),
      fetcher_(std::make_unique<HttpsFetcher>(std::move(trust))) {}

void Updater::check(std::function<void(Result<std::optional<AvailableUpdate>>)> done) {
  auto current = parse_semantic_version(channel_.current_version);
  if (!current) {
    done(fail("the running version: " + current.error()));
    return;
  }
  fetcher_->get(channel_.endpoint, {},
                [target = channel_.target, current_text = channel_.current_version, running = std::move(*current),
                 done = std::move(done)](Result<QByteArray> body) {
                  if (!body) {
                    done(body.failure());
                    return;
                  }
                  auto manifest = parse_update_manifest(std::string_view(body->constData(), body->size()),
                                                        target);
                  if (!manifest) {
                    done(manifest.failure());
                    return;
                  }
                  if (compare(manifest->version, running) <= 0) {
                    done(std::optional<AvailableUpdate>());
                    return;
                  }
                  done(std::optional<AvailableUpdate>(AvailableUpdate{current_text, std::move(*manifest)}));
                });
}

void Updater::download_and_install(const AvailableUpdate& update, DownloadListener listener,
                                   std::function<void(Status)> done) {
  // The key is checked before anything is fetched: a broken configuration
  // should not cost a download.
  auto key = decode_minisign_public_key(channel_.public_key);
  if (!key) {
    done(key.failure());
    return;
  }
  const QUrl url(QString::fromStdString(update.manifest.url), QUrl::StrictMode);
  FetchListener fetch_listener{listener.on_start, listener.on_progress};
  fetcher_->get(url, std::move(fetch_listener),
                [key = std::move(*key), signature = update.manifest.signature,
                 executable = install_.executable, on_finish = std::move(listener.on_finish),
                 done = std::move(done)](Result<QByteArray> body) {
                  if (!body) {
                    done(body.failure());
                    return;
                  }
                  if (on_finish) on_finish();
                  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body->constData()),
                                                            static_cast<std::size_t>(body->size()));
                  if (auto verified = verify_minisign_signature(key, signature, bytes); !verified) {
                    done(verified.failure());
                    return;
                  }
                  done(replace_executable(executable, bytes));
                });
}

Status Updater::restart() const {
  QProcess process;
  process.setProgram(QString::fromStdString(path_to_utf8(install_.executable)));
  process.setArguments(install_.arguments);
  if (!process.startDetached())
    return fail("could not start " + path_to_utf8(install_.executable) + " again: " + process.errorString().toStdString());
  return success();
}

}  // namespace velkor::update
