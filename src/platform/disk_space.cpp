/*
 * Finds the nearest existing folder at or above a path, then reads its free space, capacity and
 * volume from the system. The space and volume calls need something that exists, so the upward
 * walk comes first. A failure in either call fails the whole reading.
 */
#include "platform/disk_space.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "base/utf8_path.h"
#include "platform/os_error.h"

namespace velkor {
namespace fs = std::filesystem;

namespace {

Result<std::string> volume_of(const fs::path& existing) {
#ifdef _WIN32
  wchar_t root[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(existing.c_str(), root, MAX_PATH)) {
    return fail(os_error_text(std::error_code(static_cast<int>(::GetLastError()), std::system_category())));
  }
  return path_to_utf8(fs::path(root));
#else
  struct stat st {};
  if (::stat(existing.c_str(), &st) != 0) return fail(last_os_error_text());
  // Paths on one file system share this device number, so its text can be compared for equality.
  return std::to_string(static_cast<std::uint64_t>(st.st_dev));
#endif
}

}  // namespace

Result<DiskSpace> read_disk_space(const fs::path& path) {
  std::error_code ec;
  fs::path existing = fs::absolute(path, ec);
  if (ec) return fail(os_error_text(ec));
  while (!fs::exists(existing, ec)) {
    // The root has no relative part, which ends the climb; for /a/b/c with only /a present, the
    // loop stops at /a.
    if (!existing.has_relative_path()) break;
    existing = existing.parent_path();
  }
  const fs::space_info space = fs::space(existing, ec);
  if (ec) return fail(os_error_text(ec));
  auto volume = volume_of(existing);
  if (!volume) return volume.failure();
  return DiskSpace{space.available, space.capacity, *volume};
}

}  // namespace velkor
