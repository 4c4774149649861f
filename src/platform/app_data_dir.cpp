/*
 * Sets Qt's organisation and application names first, because Qt builds the per-user data folder
 * from them, and turns an empty answer into no path; both names stay set for the whole process.
 */
#include "platform/app_data_dir.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include "base/utf8_path.h"
#include "velkor_build_config.h"

namespace velkor {

std::optional<std::filesystem::path> resolve_app_data_dir() {
  // The identifier alone names the folder: no organisation level.
  QCoreApplication::setOrganizationName(QString());
  QCoreApplication::setApplicationName(QString::fromUtf8(build::kIdentifier));
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (dir.isEmpty()) return std::nullopt;
  return utf8_to_path(dir.toStdString());
}

}  // namespace velkor
