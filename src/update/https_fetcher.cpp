/*
 * Downloads one document into memory and reports progress on the way. get() checks the address,
 * sends the request and leaves the rest to three reply handlers: one judges redirects, one gathers
 * pieces, one finishes. They share a State object, which holds the callbacks and the body after
 * get() has returned.
 */
#include "update/https_fetcher.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <memory>

namespace velkor::update {
namespace {

// A longer chain of redirects ends as a network error in the finished handler.
constexpr int kMaxRedirects = 10;

// toDisplayString() leaves out a password in the address, so error texts do not show it.
std::string url_text(const QUrl& url) { return url.toDisplayString().toStdString(); }

}  // namespace

Status require_https(const QUrl& url) {
  if (!url.isValid() || url.isRelative() || url.host().isEmpty())
    return fail("invalid update address: " + url_text(url));
  if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
    return fail("refused a non-HTTPS update address: " + url_text(url));
  return success();
}

HttpsFetcher::HttpsFetcher(TlsTrust trust) : trust_(std::move(trust)) {}

void HttpsFetcher::get(const QUrl& url, FetchListener listener, std::function<void(Result<QByteArray>)> done) {
  if (auto https = require_https(url); !https) {
    done(https.failure());
    return;
  }
  QNetworkRequest request(url);
  // Each redirect is checked by hand below, so that only HTTPS targets are followed.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);
  // The body's length must match what the server announces, so no transparent decompression.
  request.setRawHeader("Accept-Encoding", "identity");
  // The extra authorities are added to the default ones, not put in their place. Without them the
  // request keeps the default TLS setup.
  if (!trust_.extra_authorities.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(trust_.extra_authorities);
    request.setSslConfiguration(tls);
  }

  QNetworkReply* reply = network_.get(request);
  struct State {
    FetchListener listener;
    std::function<void(Result<QByteArray>)> done;
    QByteArray body;
    bool started = false;
    std::optional<std::string> refused;  // set when a redirect was refused
  };
  auto state = std::make_shared<State>(State{std::move(listener), std::move(done), {}, false, std::nullopt});

  // Runs from both handlers below, and the flag keeps on_start to a single call. A missing,
  // unreadable or negative length leaves the total empty; "1024" gives 1024.
  const auto start = [reply, state] {
    if (state->started) return;
    state->started = true;
    std::optional<std::uint64_t> total;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    bool ok = false;
    const qlonglong n = length.toLongLong(&ok);
    if (length.isValid() && ok && n >= 0) total = static_cast<std::uint64_t>(n);
    if (state->listener.on_start) state->listener.on_start(total);
  };

  QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, state](const QUrl& target) {
    if (auto https = require_https(target); !https) {
      // Recorded before abort(), because abort() emits finished at once and that handler reads the
      // reason from here.
      state->refused = "refused a redirect to a non-HTTPS address: " + url_text(target);
      reply->abort();
      return;
    }
    emit reply->redirectAllowed();
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, start] {
    // Bodies of redirects and error answers are not part of the document.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A missing status reads as 0 and is discarded too. Reading the bytes away keeps them from
    // being taken later for the body.
    if (status < 200 || status >= 300) {
      reply->readAll();
      return;
    }
    start();
    const QByteArray piece = reply->readAll();
    if (piece.isEmpty()) return;
    state->body += piece;
    if (state->listener.on_piece) state->listener.on_piece(static_cast<std::uint64_t>(piece.size()));
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, start] {
    // Deletion is deferred because the reply is still emitting this signal.
    reply->deleteLater();
    // Tested before the network error: an aborted reply also carries one, and its general text
    // would hide why the redirect was refused.
    if (state->refused) {
      state->done(fail(*state->refused));
      return;
    }
    if (reply->error() != QNetworkReply::NoError) {
      state->done(fail(reply->errorString().toStdString()));
      return;
    }
    // An empty body may bring no readyRead, so on_start is still owed here. Bytes left since the
    // last piece are then added and counted like the others.
    start();
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty()) {
      state->body += rest;
      if (state->listener.on_piece) state->listener.on_piece(static_cast<std::uint64_t>(rest.size()));
    }
    state->done(std::move(state->body));
  });
}

}  // namespace velkor::update
