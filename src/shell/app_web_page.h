#pragma once
// The web page of the main window: stays on the application's own page.
#include <QWebEnginePage>

namespace velkor::shell {

class AppWebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  // The page holds the command bridge, which can read and delete the user's
  // files: the main frame never leaves the application's own origin.
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
};

}  // namespace velkor::shell
