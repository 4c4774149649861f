// The evidence ZIP export of five large clips, timed and with its peak
// memory, next to a plain `zip -6` of the same files measured in the same
// run. Clips are streamed into the archive, so the export's peak memory must
// stay under 64 MB whatever the clip size.
//
// usage: zip_export_bench [clip MB (default 50)] [clip count (default 5)]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/startup.h"
#include "history/history_db.h"
#include "random_clip.h"
#include "recordings/export_evidence_zip.h"
#include "settings/settings_file.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr long kPeakLimitKiB = 64 * 1024;

struct Measured {
  double seconds = 0;
  long peak_kib = 0;
  int status = 0;
};

// Waits for a child and takes its own peak resident set from the kernel.
Measured wait_child(pid_t pid, Clock::time_point started) {
  Measured m;
  struct rusage usage {};
  int status = 0;
  ::wait4(pid, &status, 0, &usage);
  m.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  m.peak_kib = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return m;
}

// The export runs in a child process of its own so that its peak memory is
// measured alone, the same way as that of zip.
Measured measure_export(const fs::path& data_dir) {
  const auto started = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto outcome = velkor::run_startup_hook(velkor::system_clock(), data_dir);
    if (outcome.error) ::_exit(2);
    auto written = velkor::export_evidence_zip(*outcome.state, velkor::HistoryFilter{}, {});
    if (!written) std::fprintf(stderr, "export failed: %s\n", written.error().c_str());
    ::_exit(written ? 0 : 1);
  }
  return wait_child(pid, started);
}

Measured measure_zip(const fs::path& archive, const std::vector<fs::path>& files) {
  std::vector<std::string> args = {"zip", "-6", "-q", "-j", archive.string()};
  for (const auto& f : files) args.push_back(f.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto started = Clock::now();
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "zip", nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start zip\n");
    return Measured{0, 0, 127};
  }
  return wait_child(pid, started);
}

Measured measure_idle_child() {
  const auto started = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  return wait_child(pid, started);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t clip_mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const std::size_t clip_count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 5;
  const fs::path root = fs::temp_directory_path() / ("velkor-zip-bench-" + std::to_string(::getpid()));
  const fs::path data_dir = root / "data";
  const fs::path save_dir = root / "save";
  fs::create_directories(save_dir / "2025-01-31");

  std::vector<fs::path> clips;
  {
    auto outcome = velkor::run_startup_hook(velkor::system_clock(), data_dir);
    if (outcome.error) {
      std::fprintf(stderr, "start-up failed: %s\n", outcome.error->fatal_text().c_str());
      return 2;
    }
    velkor::AppSettings settings;
    settings.saveDir = save_dir.string();
    if (!velkor::save_app_settings(outcome.state->settings_path, settings)) return 2;
    for (std::size_t i = 0; i < clip_count; ++i) {
      const velkor::NewRecord row = velkor::bench::write_random_clip_row(save_dir, i, clip_mb);
      clips.push_back(velkor::utf8_to_path(row.file_path));
      auto db = outcome.state->db.lock();
      if (!velkor::insert_record(*db, row)) return 2;
    }
  }

  const Measured idle = measure_idle_child();
  const Measured zip = measure_zip(root / "baseline.zip", clips);
  const Measured ours = measure_export(data_dir);

  std::printf("ZIP export of %zu clips of %zu MB (random data, Deflate level 6)\n", clip_count, clip_mb);
  std::printf("  %-28s %8s %14s\n", "", "time s", "peak RSS MiB");
  std::printf("  %-28s %8.2f %14.1f\n", "zip -6 (baseline)", zip.seconds, zip.peak_kib / 1024.0);
  std::printf("  %-28s %8.2f %14.1f\n", "export_evidence_zip", ours.seconds, ours.peak_kib / 1024.0);
  std::printf("  %-28s %8s %14.1f\n", "(forked idle child)", "", idle.peak_kib / 1024.0);
  std::printf("  time ratio export / zip: %.2f\n", zip.seconds > 0 ? ours.seconds / zip.seconds : 0.0);
  const bool under = ours.peak_kib < kPeakLimitKiB;
  std::printf("  peak memory limit 64 MiB: %s\n", under ? "kept" : "EXCEEDED");

  std::error_code ec;
  fs::remove_all(root, ec);
  if (zip.status != 0 || ours.status != 0) {
    std::fprintf(stderr, "a run failed (zip %d, export %d)\n", zip.status, ours.status);
    return 1;
  }
  return under ? 0 : 1;
}
