/*
 * Opens a file for appending under an exclusive hold, writes to it in a loop until every byte is
 * accepted, and flushes it on request. Windows gets the hold from the share mode of the open
 * itself, other systems from a flock taken right after the open. The hold lives in Handle, which
 * the JournalFile owns, so destroying the object closes the file and lets others in. Appended
 * bytes are durable only after sync, and a new file's name on POSIX only after sync_folder on its
 * folder.
 */
#include "platform/journal_file.h"

#include <system_error>

#include "platform/os_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace velkor {

#ifdef _WIN32

struct JournalFile::Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

namespace {
std::string last_windows_error() {
  return os_error_text(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

// Share mode read only: nobody else can open it for writing while we hold it.
Result<HANDLE> open_handle(const std::filesystem::path& path, DWORD disposition, bool* busy) {
  // Append access without general write access puts each write at the end of the file, so no seek
  // is needed after opening an existing one.
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A sharing violation means that another open stands in the way; other errors, such as a
    // missing file, leave busy false.
    if (busy) *busy = GetLastError() == ERROR_SHARING_VIOLATION;
    return fail(last_windows_error());
  }
  return h;
}
}  // namespace

Result<std::unique_ptr<JournalFile>> JournalFile::create(const std::filesystem::path& path) {
  auto h = open_handle(path, CREATE_NEW, nullptr);
  if (!h) return h.failure();
  auto handle = std::make_unique<Handle>();
  handle->h = *h;
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<JournalFile>(new JournalFile(std::move(handle), 0));
}

Result<std::unique_ptr<JournalFile>> JournalFile::open_existing(const std::filesystem::path& path, bool* busy) {
  if (busy) *busy = false;
  auto h = open_handle(path, OPEN_EXISTING, busy);
  if (!h) return h.failure();
  auto handle = std::make_unique<Handle>();
  handle->h = *h;
  LARGE_INTEGER size{};
  // The handle is already owned here, so a failure closes the file on return.
  if (!GetFileSizeEx(handle->h, &size)) return fail(last_windows_error());
  return std::unique_ptr<JournalFile>(new JournalFile(std::move(handle), static_cast<std::uint64_t>(size.QuadPart)));
}

Status JournalFile::append(const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit length, so large data goes in pieces of at most 1 GiB: 2.5 GiB is
    // written as 1, 1 and 0.5.
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle_->h, p, chunk, &written, nullptr)) return fail(last_windows_error());
    p += written;
    size -= written;
    // The count moves with each piece, so after a failure midway it still includes the bytes
    // already accepted.
    size_ += written;
  }
  return success();
}

Status JournalFile::sync() {
  if (!FlushFileBuffers(handle_->h)) return fail(last_windows_error());
  return success();
}

Status sync_folder(const std::filesystem::path&) { return success(); }

#else

struct JournalFile::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {
// flock locks belong to the open file description: a second open of the same
// file, in this process or another, cannot take the lock while we hold it.
Result<std::unique_ptr<JournalFile::Handle>> open_locked(const std::filesystem::path& path, int flags, bool* busy) {
  auto handle = std::make_unique<JournalFile::Handle>();
  // O_APPEND places each write at the current end, close-on-exec keeps a started program from
  // inheriting the descriptor and with it the lock, and 0600 keeps a new file to its owner.
  handle->fd = ::open(path.c_str(), flags | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
  if (handle->fd < 0) return fail(last_os_error_text());
  // Without LOCK_NB this would wait until the other holder lets go instead of reporting it.
  if (::flock(handle->fd, LOCK_EX | LOCK_NB) != 0) {
    // Only EWOULDBLOCK means that someone holds the lock; other failures leave busy false.
    if (busy) *busy = errno == EWOULDBLOCK;
    return fail(last_os_error_text());
  }
  return handle;
}
}  // namespace

Result<std::unique_ptr<JournalFile>> JournalFile::create(const std::filesystem::path& path) {
  auto handle = open_locked(path, O_CREAT | O_EXCL, nullptr);
  if (!handle) return handle.failure();
  return std::unique_ptr<JournalFile>(new JournalFile(std::move(*handle), 0));
}

Result<std::unique_ptr<JournalFile>> JournalFile::open_existing(const std::filesystem::path& path, bool* busy) {
  if (busy) *busy = false;
  auto handle = open_locked(path, 0, busy);
  if (!handle) return handle.failure();
  struct stat st {};
  // The size is read after the lock is taken, so no other holder of the lock can be appending
  // between the reading and the first write.
  if (::fstat((*handle)->fd, &st) != 0) return fail(last_os_error_text());
  return std::unique_ptr<JournalFile>(new JournalFile(std::move(*handle), static_cast<std::uint64_t>(st.st_size)));
}

Status JournalFile::append(const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(handle_->fd, p, size);
    if (n < 0) {
      // A signal arrived before any byte was written, so the same piece is tried again.
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    // write may accept only part: if 4096 of 10000 bytes go through, the next round starts at byte
    // 4096 with 5904 left.
    p += n;
    size -= static_cast<std::size_t>(n);
    size_ += static_cast<std::uint64_t>(n);
  }
  return success();
}

Status JournalFile::sync() {
  // fdatasync also writes the metadata needed to read the data back, such as the new length, but
  // may leave out the file times.
  if (::fdatasync(handle_->fd) != 0) return fail(last_os_error_text());
  return success();
}

Status sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error_text());
  const int rc = ::fsync(fd);
  // The text is taken before close, which may change errno.
  const std::string error = rc != 0 ? last_os_error_text() : std::string();
  ::close(fd);
  if (rc != 0) return fail(error);
  return success();
}

#endif

JournalFile::JournalFile(std::unique_ptr<Handle> handle, std::uint64_t size)
    : handle_(std::move(handle)), size_(size) {}

// Defined here because the header only declares Handle, and unique_ptr needs the complete type to
// delete it.
JournalFile::~JournalFile() = default;

}  // namespace velkor
