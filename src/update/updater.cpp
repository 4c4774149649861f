/*
 * Drives an update in two separate steps, each answering through its `done` callback. The check
 * fetches the manifest and compares versions; the install step takes the update so offered,
 * fetches its file, verifies the signature over the received bytes and hands those same bytes to
 * the installer. Both steps share the channel settings, the one fetcher and the installer, whose
 * kind decides which manifest entry is read.
 */
#include "update/updater.h"

#include <QString>
#include <compare>

#include "update/executable_installer.h"

namespace velkor::update {

// Delegates to the constructor below with an installer that replaces the program's own file.
Updater::Updater(UpdateChannel channel, std::filesystem::path executable, TlsTrust trust)
    : Updater(std::move(channel), std::make_unique<ExecutableInstaller>(std::move(executable)), std::move(trust)) {}

Updater::Updater(UpdateChannel channel, std::unique_ptr<ReleaseInstaller> installer, TlsTrust trust)
    : channel_(std::move(channel)),
      installer_(std::move(installer)),
      fetcher_(std::make_unique<HttpsFetcher>(std::move(trust))) {}

void Updater::check(std::function<void(Result<std::optional<AvailableUpdate>>)> done) {
  auto current = parse_semantic_version(channel_.current_version);
  if (!current) {
    done(fail("the running version: " + current.error()));
    return;
  }
  // The handler carries its own copies of everything it needs, so it does not reach back into the
  // updater when the answer arrives.
  fetcher_->get(channel_.endpoint, {},
                [target = channel_.target, kind = installer_->kind(), current_text = channel_.current_version,
                 running = std::move(*current), done = std::move(done)](Result<QByteArray> body) {
                  if (!body) {
                    done(body.failure());
                    return;
                  }
                  auto manifest =
                      parse_update_manifest(std::string_view(body->constData(), body->size()), target, kind);
                  if (!manifest) {
                    done(manifest.failure());
                    return;
                  }
                  // An equal or older version is a success with nothing to offer: running 1.2.0, a
                  // manifest with 1.2.0 or 1.1.9 answers an empty optional, and 1.2.1 is offered.
                  if (std::is_lteq(compare(manifest->version, running))) {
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
  // StrictMode makes a malformed address an invalid QUrl; Qt's default mode would try to repair
  // it.
  const QUrl url(QString::fromStdString(update.manifest.url), QUrl::StrictMode);
  FetchListener fetch_listener{listener.on_start, listener.on_progress};
  // The installer is captured as a plain pointer, so it must outlive the request.
  fetcher_->get(url, std::move(fetch_listener),
                [key = *key, signature = update.manifest.signature, installer = installer_.get(),
                 on_finish = std::move(listener.on_finish), done = std::move(done)](Result<QByteArray> body) {
                  if (!body) {
                    done(body.failure());
                    return;
                  }
                  // Tells of the arrival only; the signature check and the install can still fail
                  // after it.
                  if (on_finish) on_finish();
                  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body->constData()),
                                                            static_cast<std::size_t>(body->size()));
                  // Must stay ahead of the install, which takes the same `body` that was verified
                  // here.
                  if (auto verified = verify_minisign_signature(key, signature, bytes); !verified) {
                    done(verified.failure());
                    return;
                  }
                  installer->install(*body, done);
                });
}

}  // namespace velkor::update
