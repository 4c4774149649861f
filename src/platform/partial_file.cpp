/*
 * Names temporary files, moves them to their final names and sweeps up those left behind. A
 * partial lies in the folder of its final file and carries its writer's process id in its name.
 * move_into_place either replaces the target or refuses an existing one, trying weaker means in
 * turn where the file system lacks an exclusive rename. remove_stale_partials reads the process id
 * back from the name, so a file whose writer still runs is left alone.
 */
#include "platform/partial_file.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#endif

#include "base/utf8_path.h"
#include "platform/os_error.h"

namespace velkor {
namespace fs = std::filesystem;

namespace {

// The naming, the name test and the sweep all rely on this prefix; after a change, partials with
// the old one are no longer recognised.
constexpr std::string_view kPrefix = ".velkor-partial-";

std::uint64_t current_process_id() {
#ifdef _WIN32
  return ::GetCurrentProcessId();
#else
  return static_cast<std::uint64_t>(::getpid());
#endif
}

// Whether a process with this id is running (conservatively yes when unsure).
bool process_is_running(std::uint64_t pid) {
  if (pid == current_process_id()) return true;
#ifdef _WIN32
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // An invalid parameter is the answer for an id that no process has; other refusals, such as
  // denied access, mean that one exists.
  if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  // An ended process can still be opened while someone holds a handle to it, so the exit code
  // decides.
  const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  ::CloseHandle(process);
  return running;
#else
  // This must come before kill, where 0 means the caller's own process group and a number too
  // large for pid_t could turn negative and address a group.
  if (pid == 0 || pid > static_cast<std::uint64_t>(INT32_MAX)) return false;
  // Signal 0 delivers nothing and only tests the id; EPERM means that the process exists but
  // belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

// The writer's process id from a partial name; 0 when there is none.
std::uint64_t writer_of(const std::string& name) {
  std::uint64_t pid = 0;
  // Reading stops at the hyphen after the id.
  for (std::size_t i = kPrefix.size(); i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    pid = pid * 10 + static_cast<std::uint64_t>(name[i] - '0');
    // Checked after each digit, so a long run of digits gives 0 before the number can overflow.
    if (pid > UINT32_MAX) return 0;
  }
  return pid;
}

}  // namespace

fs::path partial_path_for(const fs::path& final_path) {
  static std::atomic<std::uint64_t> counter{0};
  // In process 4120 the first partial for clip.mp4 is .velkor-partial-4120-1.mp4; the atomic
  // counter keeps names apart even between threads.
  const std::string name = std::string(kPrefix) + std::to_string(current_process_id()) + "-" +
                           std::to_string(++counter) + path_to_utf8(final_path.extension());
  // Staying in the same folder lets the later move be a rename, which cannot cross file systems.
  return final_path.parent_path() / utf8_to_path(name);
}

bool is_partial_file_name(const fs::path& name) { return path_to_utf8(name.filename()).starts_with(kPrefix); }

Status move_into_place(const fs::path& partial, const fs::path& final_path, Placement placement) {
  if (placement == Placement::ReplaceExisting) {
    std::error_code ec;
    fs::rename(partial, final_path, ec);
    if (ec) return fail(os_error_text(ec));
    return success();
  }
#ifdef _WIN32
  // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing target.
  if (!::MoveFileExW(partial.c_str(), final_path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = ::GetLastError();
    // Both codes become EEXIST, so a taken name reads the same whichever one Windows gave.
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return fail(os_error_text(EEXIST));
    return fail(os_error_text(std::error_code(static_cast<int>(code), std::system_category())));
  }
  return success();
#else
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) == 0) return success();
  const int refused = errno;
  // These three say that the kernel or file system cannot do an exclusive rename, so the next way
  // is tried; any other error, EEXIST included, is final.
  if (refused != EINVAL && refused != ENOSYS && refused != EOPNOTSUPP) return fail(os_error_text(refused));
#endif
  // Filesystems without an exclusive rename (some network shares): a hard
  // link also refuses an existing target.
  if (::link(partial.c_str(), final_path.c_str()) == 0) {
    // After the link both names lead to the same file, so dropping the partial name completes the
    // move.
    remove_partial(partial);
    return success();
  }
  if (errno == EEXIST) return fail(os_error_text(EEXIST));
  // Neither (FAT and exFAT disks): commands run one at a time, so a name
  // found free just now is still free.
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as a taken
  // name.
  if (fs::exists(fs::symlink_status(final_path, ec))) return fail(os_error_text(EEXIST));
  if (::rename(partial.c_str(), final_path.c_str()) != 0) return fail(last_os_error_text());
  return success();
#endif
}

void remove_partial(const fs::path& partial) {
  std::error_code ignored;
  fs::remove(partial, ignored);
}

int remove_stale_partials(const fs::path& folder, std::chrono::seconds min_age) {
  int removed = 0;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  // A folder that cannot be opened gives a count of 0, and an error on the way ends the walk with
  // what was removed so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_to_utf8(it->path().filename());
    if (!name.starts_with(kPrefix)) continue;
    std::error_code status_error;
    if (!it->is_regular_file(status_error)) continue;
    const auto written = fs::last_write_time(it->path(), status_error);
    // A file whose time cannot be read is kept, and so is one dated in the future when min_age is
    // zero or more, since its age is negative.
    if (status_error || now - written < min_age) continue;
    const std::uint64_t pid = writer_of(name);
    // A name without a usable id is judged by age alone. This process counts as running, so its
    // own partials stay, and an id reused by another program keeps a file until a later sweep.
    if (pid != 0 && process_is_running(pid)) continue;
    if (fs::remove(it->path(), status_error)) ++removed;
  }
  return removed;
}

}  // namespace velkor
