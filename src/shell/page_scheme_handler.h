#pragma once
// Serves the built-in page (ui/dist compiled into the executable as the
// resource folder :/page) under the application's own origin.
#include <QWebEngineUrlSchemeHandler>

namespace velkor::shell {

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace velkor::shell
