#include "shell/main_window.h"

#include <QApplication>
#include <QChildEvent>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWheelEvent>

#include "shell/app_schemes.h"
#include "shell/app_web_page.h"
#include "shell/media_permission_prompt.h"
#include "velkor_build_config.h"

namespace velkor::shell {

MainWindow::MainWindow(QWebEngineProfile* profile, QWebChannel* channel, MediaPermissionStore& media_permissions)
    : view_(new QWebEngineView(this)) {
  setObjectName(QString::fromUtf8(build::kWindowLabel));
  setWindowTitle(QString::fromUtf8(build::kWindowTitle));
  // Inner size in logical pixels; the window manager picks the position.
  resize(build::kWindowWidth, build::kWindowHeight);
  setMinimumSize(build::kWindowMinWidth, build::kWindowMinHeight);

  auto* page = new AppWebPage(profile, view_);
  page->setWebChannel(channel);
  new MediaPermissionPrompt(page, this, media_permissions);
  view_->setPage(page);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  // Zoom keys are off: Ctrl+wheel and pinch never reach the engine. The
  // engine's input widget is created with the first load, so watch every
  // widget of the window.
  qApp->installEventFilter(this);
  view_->load(page_start_url());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if ((wheel->modifiers() & Qt::ControlModifier) && widget && widget->window() == this) return true;
  } else if (event->type() == QEvent::NativeGesture) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this) return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace velkor::shell
