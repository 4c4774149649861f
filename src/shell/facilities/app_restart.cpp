#include "shell/facilities/app_restart.h"

#include <QCoreApplication>
#include <QProcess>

#include "shell/single_instance.h"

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
  // The new process is the app of the data directory from its start.
  SingleInstance::hand_over();
  if (!process.startDetached()) {
    SingleInstance::take_back();
    return {false, process.errorString()};
  }
  return {true, QString()};
}

void quit_application() { QCoreApplication::quit(); }

}  // namespace velkor::shell
