/*
 * Builds the web view's URLs from the build configuration, registers the custom schemes and
 * decides which URLs count as the application's own page. With VELKOR_DEV_SERVER defined, the
 * start page comes from the development server, and that server's origin is accepted beside the
 * built-in one. The start URL must pass the origin check, since the page's main frame is held to
 * it.
 */
#include "shell/app_schemes.h"

#include <QWebEngineUrlScheme>

#include "velkor_build_config.h"

namespace velkor::shell {

QString app_scheme() { return QString::fromUtf8(build::kAppScheme); }
QString local_file_scheme() { return QString::fromUtf8(build::kLocalFileScheme); }

QUrl app_origin() { return QUrl(app_scheme() + QStringLiteral("://app")); }

QUrl page_start_url() {
#ifdef VELKOR_DEV_SERVER
  return QUrl(QString::fromUtf8(build::kDevServerUrl) + QStringLiteral("/"));
#else
  return QUrl(app_scheme() + QStringLiteral("://app/index.html"));
#endif
}

static void register_scheme(const QString& name) {
  QWebEngineUrlScheme scheme(name.toUtf8());
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure: the page gets a secure context (camera, MediaRecorder) and may
  // load clips from the file scheme without mixed-content blocking.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void register_url_schemes() {
  register_scheme(app_scheme());
  register_scheme(local_file_scheme());
}

static bool same_origin(const QUrl& a, const QUrl& b) {
  // Paths are not compared. port() is -1 when a URL names none, so a URL that spells out its
  // default port does not match one that leaves it out.
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

bool is_own_page_origin(const QUrl& url) {
  if (same_origin(url, app_origin())) return true;
#ifdef VELKOR_DEV_SERVER
  if (same_origin(url, QUrl(QString::fromUtf8(build::kDevServerUrl)))) return true;
#endif
  return false;
}

}  // namespace velkor::shell
