#include "shell/app_web_page.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "shell/app_schemes.h"
#include "shell/web_profile.h"

Q_LOGGING_CATEGORY(lcPage, "velkor.page", QtWarningMsg)

namespace velkor::shell {

AppWebPage::AppWebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  // A packer cannot reload the page: a crashed or killed web process would
  // leave the station blank until the app is restarted.
  connect(this, &QWebEnginePage::renderProcessTerminated, this,
          [this](RenderProcessTerminationStatus status, int code) {
            qCWarning(lcPage) << "the web process ended" << status << code << "- loading the page again";
            // The profile's scripts do not reach the web process that replaces it,
            // so the bridge's connection comes with the page from now on.
            if (scripts().find(bridge_script().name()).isEmpty()) scripts().insert(bridge_script());
            QTimer::singleShot(0, this, [this] { load(page_start_url()); });
          });
}

bool AppWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  if (is_main_frame && !is_own_page_origin(url)) {
    qCWarning(lcPage) << "refused navigation to" << url;
    return false;
  }
  return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
}

}  // namespace velkor::shell
