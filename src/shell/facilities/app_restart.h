#pragma once
#include <QString>
#include <QStringList>

namespace velkor::shell {

// The arguments this process was started with (before the shell added its
// own browser arguments), for the new instance of a restart.
void remember_launch_arguments(const QStringList& arguments);

struct RestartOutcome {
  bool started = false;
  QString error;  // the operating system's text when the start failed
};

// Starts a new instance of this executable, detached from this one.
RestartOutcome start_new_instance();
// Ends this instance's event loop; the process then ends as on window close.
void quit_application();

}  // namespace velkor::shell
