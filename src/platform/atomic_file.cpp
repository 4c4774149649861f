#include "platform/atomic_file.h"

#include <QFileDevice>
#include <QSaveFile>
#include <QString>
#include <cerrno>

#include "base/utf8_path.h"
#include "platform/os_error.h"

namespace velkor {
namespace {

std::string qt_failure_text(const QSaveFile& file, int saved_errno) {
  if (saved_errno != 0) return os_error_text(saved_errno);
  return file.errorString().toStdString();
}

constexpr QFileDevice::Permissions kProgramPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
    QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
    QFileDevice::ReadOther | QFileDevice::ExeOther;

constexpr QFileDevice::Permissions kDataPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

}  // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view content, FileKind kind) {
  QSaveFile file(QString::fromStdString(path_to_utf8(path)));
  // Without a directory-write fallback: never write the target in place.
  file.setDirectWriteFallback(false);
  errno = 0;
  if (!file.open(QIODevice::WriteOnly)) return fail(qt_failure_text(file, errno));
  const auto abandon = [&file](int saved_errno) {
    file.cancelWriting();
    return fail(qt_failure_text(file, saved_errno));
  };
  errno = 0;
  const qint64 written = file.write(content.data(), static_cast<qint64>(content.size()));
  if (written != static_cast<qint64>(content.size())) return abandon(errno);
  errno = 0;
  // QSaveFile would give a new file the umask's mode and a rewrite the old
  // file's; data files are the owner's alone whatever was there before.
  if (!file.setPermissions(kind == FileKind::Program ? kProgramPermissions : kDataPermissions)) return abandon(errno);
  errno = 0;
  if (!file.commit()) return fail(qt_failure_text(file, errno));
  return success();
}

}  // namespace velkor
