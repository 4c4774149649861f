/*
 * Builds the new program in a QSaveFile and lets only commit() put it at the target path. Each
 * step clears errno first and reads it right after a failure, so the reported text belongs to that
 * step.
 */
#include "update/executable_install.h"

#include <QFileDevice>
#include <QSaveFile>
#include <QString>
#include <cerrno>

#include "base/utf8_path.h"
#include "platform/os_error.h"

namespace velkor::update {
namespace {

// Zero means that no system call set errno, so Qt's own description is used instead.
std::string failure_text(const QSaveFile& file, int saved_errno) {
  if (saved_errno != 0) return os_error_text(saved_errno);
  return file.errorString().toStdString();
}

// On Unix this is mode 0755: 4+2+1 for the owner, 4+1 for group and others.
constexpr QFileDevice::Permissions kExecutablePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
    QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
    QFileDevice::ReadOther | QFileDevice::ExeOther;

}  // namespace

Status replace_executable(const std::filesystem::path& executable, std::span<const std::uint8_t> content) {
  QSaveFile file(QString::fromStdString(path_to_utf8(executable)));
  // Never fall back to writing the running program in place.
  file.setDirectWriteFallback(false);
  errno = 0;
  if (!file.open(QIODevice::WriteOnly)) return fail(failure_text(file, errno));
  errno = 0;
  const auto size = static_cast<qint64>(content.size());
  // A short write counts as a failure. errno is saved first because cancelWriting() may change it.
  if (file.write(reinterpret_cast<const char*>(content.data()), size) != size) {
    const int saved = errno;
    file.cancelWriting();
    return fail(failure_text(file, saved));
  }
  errno = 0;
  // Set before commit(), so the new file is already executable when it appears under its final
  // name.
  if (!file.setPermissions(kExecutablePermissions)) {
    const int saved = errno;
    file.cancelWriting();
    return fail(failure_text(file, saved));
  }
  errno = 0;
  if (!file.commit()) return fail(failure_text(file, errno));
  return success();
}

}  // namespace velkor::update
