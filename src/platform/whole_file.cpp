/*
 * Reads and writes whole files through C streams and turns failures into the operating system's
 * text. Both writers share one helper that writes, closes and reports. errno is cleared before a
 * file is opened, so a leftover value is not taken for the cause; EIO stands in when none was set.
 */
#include "platform/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/open_file.h"
#include "platform/os_error.h"

namespace velkor {

namespace {

Status write_and_close(FileHandle file, const void* data, std::size_t size) {
  if (size > 0 && std::fwrite(data, 1, size, file.get()) != size) {
    return fail(os_error_text(errno != 0 ? errno : EIO));
  }
  // release() gives up ownership first, so the handle's destructor cannot close the stream a
  // second time.
  errno = 0;
  // fclose flushes; a full disk can show up only here.
  if (std::fclose(file.release()) != 0) return fail(os_error_text(errno != 0 ? errno : EIO));
  return success();
}

}  // namespace

Status write_whole_file(const std::filesystem::path& path, const void* data, std::size_t size) {
  errno = 0;
  FileHandle file(open_file(path, "wb"));
  if (!file) return fail(os_error_text(errno != 0 ? errno : EIO));
  return write_and_close(std::move(file), data, size);
}

Result<bool> write_new_whole_file(const std::filesystem::path& path, const void* data, std::size_t size) {
  errno = 0;
  FileHandle file(open_file(path, "wbx"));
  // Must come before the general check: a taken name is an answer here, not a failure.
  if (!file && errno == EEXIST) return false;
  if (!file) return fail(os_error_text(errno != 0 ? errno : EIO));
  if (auto written = write_and_close(std::move(file), data, size); !written) return written.failure();
  return true;
}

Result<std::string> read_whole_text(const std::filesystem::path& path) {
  errno = 0;
  FileHandle file(open_file(path, "rb"));
  if (!file) return fail(os_error_text(errno != 0 ? errno : EIO));
  std::string text;
  char buffer[8192];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, n);
    // A short read means end or error, told apart below; a file of exactly 8192 bytes takes a
    // second read that returns 0.
    if (n < sizeof buffer) break;
  }
  if (std::ferror(file.get())) return fail(os_error_text(errno != 0 ? errno : EIO));
  return text;
}

}  // namespace velkor
