// Opening a seed-schema history of 1 000 000 rows (no trigram index, no kept
// counts, no indexes but the order number's) the way the app starts: how
// long the start-up hook and the first command take, how long the build in
// the background runs, and how long a command has to wait for the history
// lock meanwhile (a probe asks for it every 10 ms), beside the same build
// done in one go on the command thread (the former start-up).
//   VELKOR_BENCH_UPGRADE_ROWS  rows (default 1000000)
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/seed_schema.h"
#include "app/startup.h"
#include "history/preparation/history_preparation.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void write_seed(const fs::path& file, int rows) {
  sqlite3* h = nullptr;
  sqlite3_open(file.c_str(), &h);
  const std::string sql =
      std::string(velkor::testing::kSeedSchemaSql) +
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(rows) +
      ") INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, operator) "
      "SELECT CASE i % 3 WHEN 0 THEN 'SO-' || i WHEN 1 THEN 'TH' || substr('000000000' || ((i * 48271) % "
      "2147483647), -10, 10) ELSE printf('%08X', (i * 2654435761) % 4294967296) END, '/clips/' || i || '.mp4', "
      "strftime('%Y-%m-%dT%H:%M:%S+07:00', 1672506000 + i * 31, 'unixepoch'), i % 120, (i % 500) / 10.0, "
      "'scanner', 'packer' || (i % 25) FROM n;"
      "COMMIT;";
  char* err = nullptr;
  if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", err);
    std::exit(1);
  }
  sqlite3_close(h);
}

}  // namespace

int main() {
  const char* env = std::getenv("VELKOR_BENCH_UPGRADE_ROWS");
  const int rows = env ? std::atoi(env) : 1000000;
  ::setenv("TZ", "Asia/Bangkok", 1);
  const fs::path root = fs::temp_directory_path() / ("velkor-bench-upgrade-" + std::to_string(::getpid()));
  fs::create_directories(root / "background");
  fs::create_directories(root / "at-once");
  std::printf("seeding %d rows in the seed's schema...\n", rows);
  write_seed(root / "background" / "history.db", rows);
  fs::copy_file(root / "background" / "history.db", root / "at-once" / "history.db");

  // The former start-up: everything built before the first command.
  double at_once_ms = 0;
  {
    auto db = velkor::open_history_db(root / "at-once");
    const auto t0 = Clock::now();
    for (;;) {
      auto step = velkor::prepare_history_step(**db, rows);
      if (!step || *step) break;
    }
    at_once_ms = ms_since(t0);
  }

  const auto t0 = Clock::now();
  auto outcome = velkor::run_startup_hook(velkor::system_clock(), root / "background");
  if (outcome.error) {
    std::fprintf(stderr, "%s\n", outcome.error->fatal_text().c_str());
    return 1;
  }
  const double hook_ms = ms_since(t0);
  velkor::AppState& state = *outcome.state;
  (void)velkor::order_exists(*state.db.lock(), "SO-3");
  const double first_command_ms = ms_since(t0);

  // A command every 10 ms: how long each waits for the lock.
  std::atomic<bool> done{false};
  std::vector<double> waits;
  std::thread probe([&] {
    while (!done) {
      const auto asked = Clock::now();
      { auto db = state.db.lock(); }
      waits.push_back(ms_since(asked));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const bool built = state.preparer->wait(std::chrono::minutes(10));
  const double build_ms = ms_since(t0);
  done = true;
  probe.join();
  std::sort(waits.begin(), waits.end());
  const auto at = [&](double q) {
    return waits.empty() ? 0.0 : waits[static_cast<std::size_t>(q * (waits.size() - 1))];
  };
  std::printf("start-up hook %.0f ms, first command answered %.0f ms after the start\n", hook_ms, first_command_ms);
  std::printf("background build: %s in %.0f ms (the same build in one go on the command thread: %.0f ms)\n",
              built ? "complete" : "NOT complete", build_ms, at_once_ms);
  std::printf(
      "a command's wait for the history lock meanwhile (%zu probes): median %.1f ms, 99%% %.1f ms, max %.1f ms\n",
      waits.size(), at(0.5), at(0.99), at(1.0));
  outcome.state.reset();
  fs::remove_all(root);
  return built ? 0 : 1;
}
