#pragma once
// Starts outside programs (ffmpeg, the file manager) as child processes with
// separate arguments: no shell ever parses them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velkor {

struct ProcessOutcome {
  int exit_code = -1;  // -1 when the child did not end normally (a signal, a crash)
  std::string standard_output;
  std::string standard_error;
};

// `program` is a full path, or a bare name looked up with find_program.
// Runs the program to its end: standard input reads end-of-file, standard
// output and standard error are drained together until the child closes
// them, so a chatty child never stalls on a full pipe. No time limit.
// Fails with the operating system's text when the program cannot be started
// or waited for; an exit code other than 0 is an outcome, not a failure.
// Work that can wait (a clip's conversion) runs `Background`: below the app,
// which records, and below the web view of the history, which answers.
enum class ProcessPriority { Normal, Background };
Result<ProcessOutcome> run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   ProcessPriority priority = ProcessPriority::Normal);

// Starts the program and returns at once without waiting for it.
Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// Finds a program by bare name the way this system looks for outside tools:
// the folder of the running executable, on Windows the system folder and the
// Windows folder, then the folders of PATH in order (empty entries skipped).
// The working directory is never searched. On Windows ".exe" is appended to
// a name without any ".". Nothing when no folder holds it.
std::optional<std::filesystem::path> find_program(std::string_view bare_name);

// Folder of the running executable; empty when it cannot be found.
std::filesystem::path running_executable_dir();

// Decodes bytes as UTF-8; invalid sequences become U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace velkor
