#pragma once
// The local-file scheme: velkor-file://localhost/<percent-encoded absolute
// path> serves that file from disk (any folder), so the History player can
// play and seek stored clips. A path that is not an existing file fails the
// load. Only the application's own page may use it.
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <optional>

namespace velkor::shell {

// The absolute local path a local-file URL names, or nothing when the URL
// does not carry an absolute path.
std::optional<QString> local_path_of(const QUrl& url);

class LocalFileSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace velkor::shell
