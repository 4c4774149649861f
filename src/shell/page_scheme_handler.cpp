/*
 * Maps the URL path onto the :/page resources, with an empty path or "/" giving index.html and
 * parent steps refused, then leaves the reply to reply_with_file.
 */
#include "shell/page_scheme_handler.h"

#include <QWebEngineUrlRequestJob>

#include "shell/reply_with_file.h"

namespace velkor::shell {

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  QString path = job->requestUrl().path();
  if (path.isEmpty() || path == QLatin1String("/")) path = QStringLiteral("/index.html");
  if (path.contains(QLatin1String("/../")) || path.endsWith(QLatin1String("/.."))) {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    return;
  }
  reply_with_file(job, QStringLiteral(":/page") + path);
}

}  // namespace velkor::shell
