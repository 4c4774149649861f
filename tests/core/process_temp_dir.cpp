// Each test program keeps its temporary files in a folder of its own. A
// save names its temporary file from the order number and the clock, both
// fixed in the tests, so programs run side by side would share one file
// and delete each other's. Set before main, while no thread reads the
// environment; the folder goes when the program ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct ProcessTempDir {
  ProcessTempDir() : dir(std::filesystem::temp_directory_path() / ("velkor-tests-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir);
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ProcessTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  ProcessTempDir(const ProcessTempDir&) = delete;
  ProcessTempDir& operator=(const ProcessTempDir&) = delete;

  std::filesystem::path dir;
};

const ProcessTempDir kProcessTempDir;

}  // namespace
