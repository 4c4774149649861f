#include "update/update_channel.h"

#include <QCoreApplication>

#include "base/utf8_path.h"
#include "velkor_build_config.h"

namespace velkor::update {

UpdateChannel release_update_channel() {
  QUrl endpoint;
  endpoint.setScheme(QStringLiteral("https"));
  endpoint.setHost(QString::fromUtf8(build::kUpdaterHost));
  endpoint.setPath(QString::fromUtf8(build::kUpdaterPath));
  return UpdateChannel{endpoint, build::kUpdaterPublicKey, build::kUpdaterTarget, build::kVersion};
}

InstallTarget running_install_target() {
  return InstallTarget{utf8_to_path(QCoreApplication::applicationFilePath().toStdString()),
                       QCoreApplication::arguments().mid(1)};
}

}  // namespace velkor::update
