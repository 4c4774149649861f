#include "shell/reply_with_file.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>

namespace velkor::shell {

static QByteArray mime_type_of(const QString& file_name) {
  // Module scripts are refused unless served with a JavaScript type.
  const QString suffix = QFileInfo(file_name).suffix().toLower();
  if (suffix == QLatin1String("js") || suffix == QLatin1String("mjs")) return "text/javascript";
  if (suffix == QLatin1String("html")) return "text/html";
  if (suffix == QLatin1String("css")) return "text/css";
  static const QMimeDatabase kMimeDatabase;
  return kMimeDatabase.mimeTypeForFile(file_name, QMimeDatabase::MatchExtension).name().toUtf8();
}

void reply_with_file(QWebEngineUrlRequestJob* job, const QString& file_name) {
  const QFileInfo info(file_name);
  if (!info.isFile()) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* file = new QFile(file_name);
  if (!file->open(QIODevice::ReadOnly)) {
    delete file;
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The engine reads (and seeks, for media) from the device until the job
  // is gone.
  QObject::connect(job, &QObject::destroyed, file, &QObject::deleteLater);
  job->reply(mime_type_of(file_name), file);
}

}  // namespace velkor::shell
