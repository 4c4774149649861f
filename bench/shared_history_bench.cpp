// The shared history at shop scale: 20 stations push 500 queued rows each,
// all at once, into a server that already holds 1 000 000 rows; then the
// newest-1000 search and the dashboard figures on the shared history against
// the same queries on a local SQLite history of the same size, in this run.
//   VELKOR_BENCH_SHARED_ROWS  rows already on the server and in the local file (default 1000000)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/temp_postgres.h"
#include "app/startup.h"
#include "history/dashboard_stats.h"
#include "history/history_db.h"
#include "shared_history/pg_connection.h"
#include "shared_history/server_history.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kStations = 20;
constexpr int kRowsPerStation = 500;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double best_ms(const std::function<void()>& fn, int runs = 5) {
  double best = 1e18;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    fn();
    best = std::min(best, ms_since(t0));
  }
  return best;
}

void exec_or_die(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", err);
    std::exit(1);
  }
}

// Rows spread over three years, 25 packers: the same shape on both sides.
std::string local_rows_sql(int first, int count) {
  return "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(first + count - 1) +
         ") INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, operator) "
         "SELECT 'SO-' || i, '/clips/SO-' || i || '.mp4', "
         "strftime('%Y-%m-%dT%H:%M:%S+07:00', 1640000000 + (i * 7919) % 94608000, 'unixepoch'), "
         "i % 120, (i % 500) / 10.0, 'scanner', 'packer' || (i % 25) FROM n";
}

void seed_server(velkor::PgConnection& server, int rows) {
  auto done = server.exec(
      "INSERT INTO shared_records (station_id, local_id, station_name, order_no, file_path, started_at, duration_sec, "
      "file_size_mb, scan_method, operator, utc_date, local_day) "
      "SELECT 'seed', i, 'seed', 'SO-' || i, '/clips/SO-' || i || '.mp4', "
      "to_char(t, 'YYYY-MM-DD\"T\"HH24:MI:SS\"+07:00\"'), i % 120, (i % 500) / 10.0, 'scanner', 'packer' || (i % 25), "
      "to_char(t - interval '7 hours', 'YYYY-MM-DD'), to_char(t, 'YYYY-MM-DD') "
      "FROM (SELECT i, to_timestamp(1640000000 + (i::bigint * 7919) % 94608000) AT TIME ZONE 'UTC' AS t "
      "FROM generate_series(1, $1::integer) i) s",
      {std::to_string(rows)});
  if (!done) {
    std::fprintf(stderr, "seeding the server: %s\n", done.error().c_str());
    std::exit(1);
  }
  (void)server.exec("ANALYZE shared_records");
}

}  // namespace

int main() {
  const char* env = std::getenv("VELKOR_BENCH_SHARED_ROWS");
  const int rows = env ? std::atoi(env) : 1000000;
  ::setenv("TZ", "Asia/Bangkok", 1);
  const fs::path root = fs::temp_directory_path() / ("velkor-bench-shared-" + std::to_string(::getpid()));
  fs::create_directories(root);

  velkor::testing::TempPostgres pg;
  auto server = velkor::PgConnection::open(pg.uri(), 5);
  if (!server || !velkor::ensure_server_schema(**server)) {
    std::fprintf(stderr, "no server\n");
    return 1;
  }
  std::printf("seeding %d rows on the server and in a local history...\n", rows);
  auto t0 = Clock::now();
  seed_server(**server, rows);
  const double seed_server_ms = ms_since(t0);
  fs::create_directories(root / "local");
  t0 = Clock::now();
  {
    auto local = velkor::open_history_db(root / "local");
    exec_or_die((*local)->handle(), "BEGIN");
    exec_or_die((*local)->handle(), local_rows_sql(1, rows));
    exec_or_die((*local)->handle(), "COMMIT");
  }
  const double seed_local_ms = ms_since(t0);
  std::printf("seeded: server %.0f ms, local %.0f ms\n", seed_server_ms, seed_local_ms);

  // Twenty stations, each with 500 rows filed while no server was set.
  std::vector<fs::path> dirs;
  for (int s = 0; s < kStations; ++s) {
    dirs.push_back(root / ("station" + std::to_string(s)));
    fs::create_directories(dirs.back());
    auto db = velkor::open_history_db(dirs.back());
    exec_or_die((*db)->handle(), "BEGIN");
    exec_or_die((*db)->handle(), local_rows_sql(1, kRowsPerStation));
    exec_or_die((*db)->handle(), "COMMIT");
    std::FILE* f = std::fopen((dirs.back() / "station.json").c_str(), "w");
    std::fprintf(f, "{\"stationName\":\"station %d\",\"historyServer\":\"%s\"}", s, pg.uri().c_str());
    std::fclose(f);
  }
  // The same 10 000 rows filed into one local history, the yardstick.
  fs::create_directories(root / "filing");
  const double local_filing_ms = [&] {
    auto db = velkor::open_history_db(root / "filing");
    const auto start = Clock::now();
    for (int s = 0; s < kStations; ++s) {
      exec_or_die((*db)->handle(), "BEGIN");
      exec_or_die((*db)->handle(), local_rows_sql(s * kRowsPerStation + 1, kRowsPerStation));
      exec_or_die((*db)->handle(), "COMMIT");
    }
    return ms_since(start);
  }();

  t0 = Clock::now();
  std::vector<std::unique_ptr<velkor::AppState>> stations;
  for (const auto& dir : dirs) {
    auto outcome = velkor::run_startup_hook(velkor::system_clock(), dir);
    if (outcome.error) {
      std::fprintf(stderr, "%s\n", outcome.error->fatal_text().c_str());
      return 1;
    }
    stations.push_back(std::move(outcome.state));
  }
  bool all_pushed = true;
  for (auto& st : stations) all_pushed = st->shared->flush(std::chrono::minutes(5)) && all_pushed;
  const double push_ms = ms_since(t0);
  auto on_server = velkor::server_row_count(**server);
  std::printf(
      "20 stations x 500 rows pushed at once: %.0f ms (%s; server holds %lld rows; "
      "%.0f rows/s; the same rows filed locally: %.0f ms)\n",
      push_ms, all_pushed ? "all queues empty" : "NOT all pushed",
      on_server ? static_cast<long long>(*on_server) : -1LL, kStations * kRowsPerStation / (push_ms / 1000.0),
      local_filing_ms);
  stations.clear();

  auto local = velkor::open_history_db(root / "local");
  const double local_search = best_ms([&] { (void)velkor::query_records(**local, {"", "", ""}); });
  const double shared_search = best_ms([&] {
    (void)velkor::query_server_records(**server, {"", std::nullopt, std::nullopt});
  });
  const double local_query = best_ms([&] { (void)velkor::query_records(**local, {"1234", "", ""}); });
  const double shared_query = best_ms([&] {
    (void)velkor::query_server_records(**server, {"1234", std::nullopt, std::nullopt});
  });
  const double local_stats = best_ms([&] { (void)velkor::collect_dashboard_stats(**local, "2023-03-05"); });
  const double shared_stats = best_ms([&] { (void)velkor::collect_server_stats(**server, "2023-03-05"); });

  std::printf("%-32s %12s %12s %9s\n", "operation", "local ms", "shared ms", "ratio");
  const std::pair<const char*, std::pair<double, double>> lines[] = {
      {"search, newest 1000", {local_search, shared_search}},
      {"search, query \"1234\"", {local_query, shared_query}},
      {"dashboard_stats", {local_stats, shared_stats}},
  };
  for (const auto& [name, v] : lines) {
    std::printf("%-32s %12.2f %12.2f %8.1fx\n", name, v.first, v.second, v.second / v.first);
  }
  server->reset();
  fs::remove_all(root);
  return all_pushed ? 0 : 1;
}
