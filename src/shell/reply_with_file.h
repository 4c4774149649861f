#pragma once
// Answers a scheme request with the content of a file (a resource or a file
// on disk), or fails it when the file cannot be opened.
#include <QString>

class QWebEngineUrlRequestJob;

namespace velkor::shell {

void reply_with_file(QWebEngineUrlRequestJob* job, const QString& file_name);

}  // namespace velkor::shell
