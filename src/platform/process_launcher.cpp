/*
 * Finds and starts outside programs, either waiting for their output or leaving them to run by
 * themselves. Both ways first resolve the requested name to an absolute path and check it, then
 * set up a QProcess through the same helper. After that, run_process blocks until the child ends
 * and returns its exit code and output, while start_detached returns once the child is started.
 * Bare names are searched for in this program's own folder first, then in the system's folders.
 */
#include "platform/process_launcher.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/utf8_path.h"
#include "platform/os_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace velkor {
namespace {

// Paths are converted from the platform's native form, unlike arguments, which are taken as UTF-8.
QString to_qstring(const std::filesystem::path& p) {
#ifdef _WIN32
  return QString::fromStdWString(p.native());
#else
  return QString::fromLocal8Bit(p.native().c_str());
#endif
}

// Each argument stays a separate list element and no shell is involved, so spaces or wildcards in
// a file name are not split or expanded on the way to QProcess.
QStringList to_qstring_list(const std::vector<std::string>& arguments) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(arguments.size()));
  for (const auto& a : arguments) out.push_back(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())));
  return out;
}

// A bare name is looked up like every outside program; a relative path with
// folders would depend on the working directory and is refused as not found.
Result<std::filesystem::path> resolve_program(const std::filesystem::path& program) {
  if (program.is_absolute()) return program;
  // "ffmpeg" is searched for, while "tools/ffmpeg" and an empty path fall through to the not-found
  // failure. An absolute path was returned above without being looked at.
  if (!program.has_parent_path() && !program.empty()) {
    if (auto found = find_program(path_to_utf8(program))) return *found;
  }
#ifdef _WIN32
  return fail(os_error_text(static_cast<int>(ERROR_FILE_NOT_FOUND)));
#else
  return fail(os_error_text(ENOENT));
#endif
}

#ifndef _WIN32
// QProcess reports start failures in its own words; checking first gives the
// operating system's text and number for the common cases (missing file, no
// execute right, a folder).
std::optional<std::string> start_check(const std::filesystem::path& program) {
  std::error_code ec;
  const auto st = std::filesystem::status(program, ec);
  if (ec) return os_error_text(ec.value());
  // Folders need a test of their own because access() with X_OK succeeds on a folder that may be
  // entered.
  if (std::filesystem::is_directory(st)) return os_error_text(EACCES);
  if (::access(program.c_str(), X_OK) != 0) return last_os_error_text();
  return std::nullopt;
}
#endif

void prepare(QProcess& process, const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  process.setProgram(to_qstring(program));
  process.setArguments(to_qstring_list(arguments));
  // A child that reads its input gets end of file at once instead of waiting for input that never
  // comes.
  process.setStandardInputFile(QProcess::nullDevice());
#ifdef _WIN32
  // No console window for console programs such as ffmpeg.
  process.setCreateProcessArgumentsModifier(
      [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#endif
}

// Call it directly after the failed start: on Windows the thread's last error is overwritten by
// later system calls. When that code is 0, Qt's own wording is used.
std::string qt_start_failure(const QProcess& process) {
#ifdef _WIN32
  const DWORD code = ::GetLastError();
  if (code != 0) return os_error_text(static_cast<int>(code));
#endif
  return process.errorString().toStdString();
}

bool is_runnable_file(const std::filesystem::path& candidate) {
  std::error_code ec;
  // Errors count as "not runnable", so an unreadable folder does not stop the search in
  // find_program.
  if (!std::filesystem::is_regular_file(candidate, ec)) return false;
#ifdef _WIN32
  return true;
#else
  return ::access(candidate.c_str(), X_OK) == 0;
#endif
}

// The program to start, found and checked before QProcess sees it, so a
// failure carries the operating system's words.
Result<std::filesystem::path> startable_program(const std::filesystem::path& requested) {
  auto resolved = resolve_program(requested);
  if (!resolved) return resolved.failure();
#ifndef _WIN32
  // An absolute path has had no check up to this point, whereas a name found by search has already
  // passed is_runnable_file.
  if (auto refused = start_check(*resolved)) return fail(*refused);
#endif
  return resolved;
}

}  // namespace

// Blocks the calling thread for as long as the child runs, with no time limit, and holds all its
// output in memory. A non-zero exit code is not a failure here: it comes back in the outcome for
// the caller to judge.
Result<ProcessOutcome> run_process(const std::filesystem::path& requested, const std::vector<std::string>& arguments,
                                   ProcessPriority priority) {
  auto startable = startable_program(requested);
  if (!startable) return startable.failure();
  const std::filesystem::path& program = *startable;
  QProcess process;
  prepare(process, program, arguments);
  if (priority == ProcessPriority::Background) {
#ifdef _WIN32
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= BELOW_NORMAL_PRIORITY_CLASS; });
#else
    // In the child before it runs the program; the web view runs at 5.
    process.setChildProcessModifier([] {
      // Process 0 means the caller, which at this point is the child, so this program's own
      // priority is untouched. A higher niceness yields more processor time to others. If the
      // change is refused, the child still runs, at the priority it inherited.
      constexpr int kBackgroundNiceness = 10;
      (void)setpriority(PRIO_PROCESS, 0, kBackgroundNiceness);
    });
#endif
  }
  process.start();
  if (!process.waitForStarted(-1)) return fail(qt_start_failure(process));
  // waitForFinished polls both pipes and reads whatever arrives on either, so
  // neither can fill up while the child runs.
  if (!process.waitForFinished(-1) && process.state() != QProcess::NotRunning) {
    // waitForFinished also answers false for a child that has already ended, hence the state test:
    // a very short run is not mistaken for a failure.
    return fail(process.errorString().toStdString());
  }
  ProcessOutcome outcome;
  // exitCode has no meaning after a crash, so -1 stands in for it. A program that exits with 3
  // gives 3; one killed by a signal gives -1.
  outcome.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  const QByteArray out = process.readAllStandardOutput();
  const QByteArray err = process.readAllStandardError();
  // Copied with its length and without decoding, so NUL bytes and invalid UTF-8 reach the caller
  // unchanged.
  outcome.standard_output.assign(out.constData(), static_cast<std::size_t>(out.size()));
  outcome.standard_error.assign(err.constData(), static_cast<std::size_t>(err.size()));
  return outcome;
}

// Success means only that the program was started; how it ends is not reported.
Status start_detached(const std::filesystem::path& requested, const std::vector<std::string>& arguments) {
  auto startable = startable_program(requested);
  if (!startable) return startable.failure();
  const std::filesystem::path& program = *startable;
  QProcess process;
  prepare(process, program, arguments);
  // Nobody reads a detached child's output, so it is discarded instead of going to this program's
  // own streams.
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  if (!process.startDetached()) return fail(qt_start_failure(process));
  return success();
}

std::filesystem::path running_executable_dir() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A result equal to the buffer's size means the path was cut short. It is treated like a
  // failure, and the empty path makes find_program leave this folder out.
  if (n == 0 || n >= buffer.size()) return {};
  buffer.resize(n);
  return std::filesystem::path(buffer).parent_path();
#else
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
#endif
}

std::optional<std::filesystem::path> find_program(std::string_view bare_name) {
  std::string name(bare_name);
  std::vector<std::filesystem::path> folders;
  // Comes first, so a program shipped beside this one wins over another of the same name on PATH.
  if (auto exe_dir = running_executable_dir(); !exe_dir.empty()) folders.push_back(exe_dir);
#ifdef _WIN32
  // "ffmpeg" becomes "ffmpeg.exe"; a name that already has a dot is kept as it is.
  if (name.find('.') == std::string::npos) name += ".exe";
  wchar_t dir[MAX_PATH + 1];
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH + 1);
  // When the buffer is too small the call answers the size it needs, so a value above MAX_PATH
  // means that no path was written.
  if (n > 0 && n <= MAX_PATH) folders.emplace_back(std::wstring(dir, n));
  n = ::GetWindowsDirectoryW(dir, MAX_PATH + 1);
  if (n > 0 && n <= MAX_PATH) folders.emplace_back(std::wstring(dir, n));
  const wchar_t* path_env = _wgetenv(L"PATH");
  const std::wstring path_value = path_env ? path_env : L"";
  const wchar_t separator = L';';
  std::wstring entry;
#else
  const char* path_env = std::getenv("PATH");
  const std::string path_value = path_env ? path_env : "";
  const char separator = ':';
  std::string entry;
#endif
  // "/usr/bin::/bin" gives "/usr/bin", an empty entry that is skipped, and "/bin"; start then
  // becomes 15, past the length of 14, and the loop ends. An empty or unset PATH makes one pass
  // that adds nothing.
  for (std::size_t start = 0; start <= path_value.size();) {
    std::size_t end = path_value.find(separator, start);
    if (end == decltype(path_value)::npos) end = path_value.size();
    entry = path_value.substr(start, end - start);
    if (!entry.empty()) folders.emplace_back(entry);
    start = end + 1;
  }
  const std::filesystem::path file_name = utf8_to_path(name);
  for (const auto& folder : folders) {
    // A relative PATH entry would be resolved against the working directory,
    // which is never searched.
    if (!folder.is_absolute()) continue;
    const auto candidate = folder / file_name;
    if (is_runnable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// Decoding and encoding again turns invalid bytes into the replacement character U+FFFD, so the
// result can be longer than the input: "a" followed by byte 0xFF grows from 2 bytes to 4.
std::string utf8_lossy(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

}  // namespace velkor
