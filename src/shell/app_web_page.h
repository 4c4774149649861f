#pragma once
// The web page of the main window: stays on the application's own page, and
// comes back by itself when its web process dies.
#include <QWebEnginePage>

namespace velkor::shell {

class AppWebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  AppWebPage(QWebEngineProfile* profile, QObject* parent);

 protected:
  // The page holds the command bridge, which can read and delete the user's
  // files: the main frame never leaves the application's own origin.
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
};

}  // namespace velkor::shell
