#pragma once
// Fetches documents over HTTPS only: a non-HTTPS address is refused before
// any connection is made, and a redirect is followed only when it leads to an
// HTTPS address.
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/result.h"

namespace velkor::update {

// Certificates trusted beyond the system's store. Release code passes none;
// tests pass the authority that signed their local server's certificate.
struct TlsTrust {
  QList<QSslCertificate> extra_authorities;
};

struct FetchListener {
  // Once, when the response starts: the announced length, if any.
  std::function<void(std::optional<std::uint64_t> total)> on_start;
  // Once per received piece of the body.
  std::function<void(std::uint64_t piece)> on_piece;
};

class HttpsFetcher {
 public:
  explicit HttpsFetcher(TlsTrust trust = {});
  HttpsFetcher(const HttpsFetcher&) = delete;
  HttpsFetcher& operator=(const HttpsFetcher&) = delete;

  // Calls `done` exactly once, from the event loop, with the whole body or the
  // failure's text. The request runs while the event loop runs.
  void get(const QUrl& url, FetchListener listener, std::function<void(Result<QByteArray>)> done);

 private:
  QNetworkAccessManager network_;
  TlsTrust trust_;
};

// Fails unless `url` is a valid absolute https:// address.
Status require_https(const QUrl& url);

}  // namespace velkor::update
