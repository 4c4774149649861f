#include "platform/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/os_error.h"

namespace velkor {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Status write_whole_file(const std::filesystem::path& path, const void* data, std::size_t size) {
  errno = 0;
#ifdef _WIN32
  std::FILE* raw = ::_wfopen(path.c_str(), L"wb");
#else
  std::FILE* raw = std::fopen(path.c_str(), "wb");
#endif
  if (raw == nullptr) return fail(os_error_text(errno != 0 ? errno : EIO));
  std::unique_ptr<std::FILE, FileCloser> file(raw);
  if (size > 0 && std::fwrite(data, 1, size, file.get()) != size) {
    return fail(os_error_text(errno != 0 ? errno : EIO));
  }
  errno = 0;
  // fclose flushes; a full disk can show up only here.
  if (std::fclose(file.release()) != 0) return fail(os_error_text(errno != 0 ? errno : EIO));
  return success();
}

Result<std::string> read_whole_text(const std::filesystem::path& path) {
  errno = 0;
#ifdef _WIN32
  std::FILE* raw = ::_wfopen(path.c_str(), L"rb");
#else
  std::FILE* raw = std::fopen(path.c_str(), "rb");
#endif
  if (raw == nullptr) return fail(os_error_text(errno != 0 ? errno : EIO));
  std::unique_ptr<std::FILE, FileCloser> file(raw);
  std::string text;
  char buffer[8192];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  if (std::ferror(file.get())) return fail(os_error_text(errno != 0 ? errno : EIO));
  return text;
}

}  // namespace velkor
