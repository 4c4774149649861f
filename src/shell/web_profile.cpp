#include "shell/web_profile.h"

#include <QDir>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "base/utf8_path.h"
#include "shell/app_schemes.h"
#include "shell/local_file_scheme_handler.h"
#include "shell/page_scheme_handler.h"

namespace velkor::shell {

namespace {

QString read_resource(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) qFatal("missing built-in resource %s", qPrintable(name));
  return QString::fromUtf8(file.readAll());
}

}  // namespace

// Qt's qwebchannel.js and the connection to the "velkorHost" object, run in
// the page's world before any of its own scripts. Scripts injected by the
// host are not subject to the page's content policy, which therefore stays
// at default-src 'self' with nothing added for the bridge.
QWebEngineScript bridge_script() {
  QWebEngineScript script;
  script.setName(QStringLiteral("velkor-bridge"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n') +
                       read_resource(QStringLiteral(":/shell/bridge_bootstrap.js")));
  return script;
}

QWebEngineProfile* create_web_profile(const std::filesystem::path& data_dir, QObject* parent) {
  auto* profile = new QWebEngineProfile(QStringLiteral("velkor"), parent);
  const QString root = QDir(QString::fromStdString(path_to_utf8(data_dir))).filePath(QStringLiteral("webview"));
  profile->setPersistentStoragePath(root);
  profile->setCachePath(QDir(root).filePath(QStringLiteral("cache")));

  profile->installUrlSchemeHandler(app_scheme().toUtf8(), new PageSchemeHandler(profile));
  profile->installUrlSchemeHandler(local_file_scheme().toUtf8(), new LocalFileSchemeHandler(profile));

  // navigator.languages and the Accept-Language of the page's requests.
  profile->setHttpAcceptLanguage(QStringLiteral("th-TH,th"));

  QWebEngineSettings* settings = profile->settings();
  settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);

  profile->scripts()->insert(bridge_script());
  return profile;
}

}  // namespace velkor::shell
