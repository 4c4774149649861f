/*
 * Runs Qt's directory dialog and turns its empty answer into nullopt, otherwise a path with the
 * platform's own separators.
 */
#include "shell/facilities/folder_picker.h"

#include <QDir>
#include <QFileDialog>

namespace velkor::shell {

std::optional<QString> pick_folder(QWidget* parent) {
  const QString dir = QFileDialog::getExistingDirectory(parent, QString(), QString(), QFileDialog::ShowDirsOnly);
  if (dir.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(dir);
}

}  // namespace velkor::shell
