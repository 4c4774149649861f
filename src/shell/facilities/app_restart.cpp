#include "shell/facilities/app_restart.h"

#include <QCoreApplication>
#include <QProcess>

namespace velkor::shell {

namespace {
QStringList& launch_arguments() {
  static QStringList args;
  return args;
}
}  // namespace

void remember_launch_arguments(const QStringList& arguments) { launch_arguments() = arguments.mid(1); }

RestartOutcome start_new_instance() {
  QProcess process;
  process.setProgram(QCoreApplication::applicationFilePath());
  process.setArguments(launch_arguments());
  if (!process.startDetached()) return {false, process.errorString()};
  return {true, QString()};
}

void quit_application() { QCoreApplication::quit(); }

}  // namespace velkor::shell
