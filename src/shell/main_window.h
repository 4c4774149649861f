#pragma once
// The one window, "main": the web view showing the page, sized and titled
// from the build configuration.
#include <QWidget>

class QWebEngineProfile;
class QWebEngineView;
class QWebChannel;

namespace velkor::shell {

class MediaPermissionStore;

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  // The profile and the store must outlive the window.
  MainWindow(QWebEngineProfile* profile, QWebChannel* channel, MediaPermissionStore& media_permissions);

  QWebEngineView* view() const { return view_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWebEngineView* view_;
};

}  // namespace velkor::shell
