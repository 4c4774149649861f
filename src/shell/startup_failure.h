#pragma once
#include <QString>

namespace velkor::shell {

// Reports a failed start on stderr and in a dialog; returns when the user
// has closed the dialog. The caller then ends the process.
void report_startup_failure(const QString& fatal_text);

}  // namespace velkor::shell
