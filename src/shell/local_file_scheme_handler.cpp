#include "shell/local_file_scheme_handler.h"

#include <QDir>
#include <QLoggingCategory>
#include <QWebEngineUrlRequestJob>

#include "shell/app_schemes.h"
#include "shell/reply_with_file.h"

Q_LOGGING_CATEGORY(lcLocalFile, "velkor.localfile", QtWarningMsg)

namespace velkor::shell {

std::optional<QString> local_path_of(const QUrl& url) {
  // The page encodes the whole path as one component (slashes included), so
  // decode the raw path once; the leading "/" belongs to the URL.
  const QByteArray raw = url.path(QUrl::FullyEncoded).toUtf8();
  QString path = QUrl::fromPercentEncoding(raw);
  if (!path.startsWith(QLatin1Char('/'))) return std::nullopt;
  path.remove(0, 1);
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) return std::nullopt;
  return path;
}

void LocalFileSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  // Every path is in scope, so the one check is who asks: another origin
  // that ended up in the view must not read the user's files.
  if (!is_own_page_origin(job->initiator())) {
    qCWarning(lcLocalFile) << "refused request from" << job->initiator();
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const auto path = local_path_of(job->requestUrl());
  if (!path) {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    return;
  }
  reply_with_file(job, *path);
}

}  // namespace velkor::shell
