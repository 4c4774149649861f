#include "platform/private_file.h"

#include <cerrno>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/os_error.h"

namespace velkor {
namespace {

void remove_quietly(const std::filesystem::path& p) {
  std::error_code ignored;
  std::filesystem::remove(p, ignored);
}

}  // namespace

Status create_private_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path staging = path;
  staging += ".new-" + std::to_string(
#ifdef _WIN32
                           ::GetCurrentProcessId()
#else
                           ::getpid()
#endif
                       );
  remove_quietly(staging);  // left over from an interrupted run of this process id
#ifdef _WIN32
  // The per-user data folder's inherited ACL already keeps other users out;
  // the mode bits only make the file writable.
  const int fd = ::_wopen(staging.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
#endif
  if (fd < 0) return fail(last_os_error_text());
  std::size_t done = 0;
  while (done < content.size()) {
#ifdef _WIN32
    const int n = ::_write(fd, content.data() + done, static_cast<unsigned>(content.size() - done));
#else
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
#endif
    if (n <= 0) {
      const int saved = errno != 0 ? errno : EIO;
#ifdef _WIN32
      ::_close(fd);
#else
      ::close(fd);
#endif
      remove_quietly(staging);
      return fail(os_error_text(saved));
    }
    done += static_cast<std::size_t>(n);
  }
#ifdef _WIN32
  ::_commit(fd);
  ::_close(fd);
  // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing target.
  if (!::MoveFileExW(staging.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = ::GetLastError();
    remove_quietly(staging);
    return fail(code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                    ? os_error_text(EEXIST)
                    : os_error_text(std::error_code(static_cast<int>(code), std::system_category())));
  }
#else
  ::fsync(fd);
  ::close(fd);
  // link() refuses an existing target, unlike rename().
  if (::link(staging.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    remove_quietly(staging);
    return fail(os_error_text(saved));
  }
  remove_quietly(staging);
#endif
  return success();
}

}  // namespace velkor
