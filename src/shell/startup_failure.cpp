/*
 * Writes and flushes the text to stderr before opening the dialog, because the modal dialog blocks
 * until it is closed.
 */
#include "shell/startup_failure.h"

#include <QMessageBox>
#include <cstdio>

#include "velkor_build_config.h"

namespace velkor::shell {

void report_startup_failure(const QString& fatal_text) {
  std::fprintf(stderr, "%s\n", fatal_text.toLocal8Bit().constData());
  std::fflush(stderr);
  QMessageBox::critical(nullptr, QString::fromUtf8(build::kProductName), fatal_text);
}

}  // namespace velkor::shell
