/*
 * Runs dpkg-query on a path and looks for the given package among the owners it prints. A missing
 * program, a timeout, a crash or a non-zero exit code all count as "not owned". The call blocks
 * its thread until the answer is there.
 */
#include "update/package_ownership.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include "base/utf8_path.h"

namespace velkor::update {

namespace {

constexpr int kAnswerWithinMs = 10000;

}  // namespace

bool installed_by_debian_package(const std::filesystem::path& file, std::string_view package) {
  const QString path = QString::fromStdString(path_to_utf8(file));
  QProcess query;
  query.setProgram(QStringLiteral("dpkg-query"));
  query.setArguments({QStringLiteral("--search"), path});
  query.setStandardInputFile(QProcess::nullDevice());
  query.start();
  if (!query.waitForFinished(kAnswerWithinMs) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
    return false;
  // Lines of the form "pkg[:arch][, pkg2...]: /path".
  const QString wanted = QString::fromUtf8(package.data(), static_cast<qsizetype>(package.size()));
  for (const QString& line : QString::fromUtf8(query.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    const qsizetype separator = line.indexOf(QLatin1String(": "));
    // The search argument can act as a pattern, so the printed path must equal the wanted one.
    if (separator < 0 || line.mid(separator + 2) != path) continue;
    for (const QString& owner : line.left(separator).split(QLatin1Char(','))) {
      // "velkor:amd64" is cut to "velkor" before the comparison.
      if (owner.trimmed().section(QLatin1Char(':'), 0, 0) == wanted) return true;
    }
  }
  return false;
}

}  // namespace velkor::update
