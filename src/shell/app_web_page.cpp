#include "shell/app_web_page.h"

#include <QLoggingCategory>

#include "shell/app_schemes.h"

Q_LOGGING_CATEGORY(lcPage, "velkor.page", QtWarningMsg)

namespace velkor::shell {

bool AppWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  if (is_main_frame && !is_own_page_origin(url)) {
    qCWarning(lcPage) << "refused navigation to" << url;
    return false;
  }
  return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
}

}  // namespace velkor::shell
