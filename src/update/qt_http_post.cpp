/*
 * Checks the address, sends one POST and blocks in a local event loop until the reply is finished
 * or aborted. The body is returned for a 2xx status; other outcomes become a failure with a text.
 * The reply is declared after the network manager and so is destroyed before it.
 */
#include "update/qt_http_post.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace velkor::update {

Result<std::string> qt_http_post(const HttpPostRequest& request) {
  if (QCoreApplication::instance() == nullptr) return fail("no Qt application: nothing can be sent");
  const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    return fail("not an http:// or https:// address: " + request.url);
  }
  // Made on this thread, so its answers arrive in this thread's loop.
  QNetworkAccessManager network;
  QNetworkRequest outgoing(url);
  outgoing.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromStdString(request.content_type));
  outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  outgoing.setTransferTimeout(static_cast<int>(request.timeout.count()));
  std::unique_ptr<QNetworkReply> reply(
      network.post(outgoing, QByteArray(request.body.data(), static_cast<qsizetype>(request.body.size()))));
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The transfer timeout covers a silent peer; this covers everything else.
  QTimer::singleShot(request.timeout + std::chrono::seconds(1), &loop, [&reply] { reply->abort(); });
  if (!reply->isFinished()) loop.exec();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError) {
    return fail(reply->errorString().toStdString());
  }
  // Qt reports a 404 as an error above; a redirect that is not followed, such as 302, has no error
  // and is caught here.
  if (status < 200 || status >= 300) return fail("the server answered HTTP " + std::to_string(status));
  const QByteArray body = reply->readAll();
  return std::string(body.constData(), static_cast<std::size_t>(body.size()));
}

}  // namespace velkor::update
