// The History screen's searches and the dashboard statistics (with its
// charts: clips per day of the last 30, per hour of today, per packer today
// and over 7 days) on a 500 000-row history, with the project's indexes,
// trigram index and kept counts against the bare schema (table and
// order-number index only, plain statements), measured in the same run on
// copies of one file.
//   VELKOR_BENCH_ROWS  number of rows (default 500000)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "app/startup.h"
#include "history/history_db.h"
#include "history/stats/dashboard_charts.h"
#include "history/stats/dashboard_stats.h"

namespace fs = std::filesystem;

namespace {

// Runs the SQL to its end without a row callback, so a SELECT is computed in full and its rows are
// dropped. Any error prints the statement and ends the process with code 1, so callers have
// nothing to check.
void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, err);
    std::exit(1);
  }
}

// Fills a fresh history through the project's own open. The order numbers count up while the times
// are random, so row order and time order do not agree.
void seed(const fs::path& dir, int rows) {
  auto db = velkor::open_history_db(dir);
  if (!db) std::exit(1);
  sqlite3* h = (*db)->handle();
  // One transaction holds all the inserts; without it SQLite would commit each row by itself,
  // which would dominate the seeding time.
  exec(h, "BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h,
                     "INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, "
                     "operator) VALUES (?1, ?2, ?3, ?4, ?5, 'scanner', ?6)",
                     -1, &st, nullptr);
  // A fixed seed gives the same rows on every run, so results from two runs can be compared.
  std::mt19937 rng(3);
  const long span = 3L * 365 * 86400;  // three years of data
  for (int i = 0; i < rows; ++i) {
    // Starts at 2021-12-20 and covers 94 608 000 seconds, up to 2024-12-19, so the March 2023
    // dates that measure() asks for lie inside the data.
    const long t = 1'640'000'000L + static_cast<long>(rng() % static_cast<unsigned>(span));
    const std::time_t tt = t;
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char when[40];
    // The digits come from gmtime_r and the offset is fixed text, so the machine's time zone does
    // not change the rows.
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S+07:00", &tm);
    // With 500000 rows the numbers run from SO-100000 to SO-599999. The piece 1234 then occurs in
    // 200 of them: 100 as 1234xx, 50 as x1234x and 50 as xx1234.
    const std::string order = "SO-" + std::to_string(100000 + i);
    const std::string path = "/clips/" + order + ".mp4";
    const std::string op = "packer" + std::to_string(rng() % 25);
    // SQLITE_TRANSIENT makes SQLite copy the text, as these strings end with each turn of the
    // loop.
    sqlite3_bind_text(st, 1, order.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, when, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 4, static_cast<int>(rng() % 120));
    sqlite3_bind_double(st, 5, (rng() % 500) / 10.0);
    sqlite3_bind_text(st, 6, op.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    // A stepped statement must be reset before it can take new bindings.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  exec(h, "COMMIT");
}

// Takes the fastest run, not the mean, because other load can only add time. Later runs also find
// the caches warm from the first.
double best_ms(const std::function<void()>& fn, int runs = 5) {
  double best = 1e18;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

struct Timings {
  double empty, query, range, stats, scan, totals, charts, plain_charts, whole;
};

constexpr const char* kToday = "2023-03-05";

// The dashboard's five statements over `records` itself.
void plain_stats(sqlite3* h) {
  exec(h, "SELECT COUNT(*), COALESCE(SUM(duration_sec), 0), COALESCE(SUM(file_size_mb), 0) FROM records");
  exec(h, "SELECT COUNT(*) FROM records WHERE substr(started_at, 1, 10) = '2023-03-05'");
  exec(h, "SELECT COUNT(DISTINCT operator) FROM records WHERE operator <> ''");
  // Rows with an empty or NULL operator fall into one named group; groups of equal size are
  // ordered by that name.
  exec(h,
       "SELECT COALESCE(NULLIF(operator, ''), 'ไม่ระบุ'), COUNT(*), COALESCE(SUM(duration_sec), 0), "
       "COALESCE(SUM(file_size_mb), 0) FROM records GROUP BY COALESCE(NULLIF(operator, ''), 'ไม่ระบุ') "
       "ORDER BY COUNT(*) DESC, 1 ASC LIMIT 10");
  exec(h,
       "SELECT substr(started_at, 1, 10), COUNT(*), COALESCE(SUM(duration_sec), 0), COALESCE(SUM(file_size_mb), 0) "
       "FROM records GROUP BY substr(started_at, 1, 10) ORDER BY substr(started_at, 1, 10) DESC LIMIT 7");
}

// `bare`: the file has none of the project's indexes, trigram index or kept
// counts, so the dashboard runs its plain statements.
Timings measure(velkor::HistoryDb& db, bool bare) {
  Timings t{};
  t.empty = best_ms([&] { (void)velkor::query_records(db, {"", "", ""}); });
  t.query = best_ms([&] { (void)velkor::query_records(db, {"1234", "", ""}); });
  t.range = best_ms([&] { (void)velkor::query_records(db, {"", "2023-03-01", "2023-03-07"}); });
  t.stats = best_ms([&] {
    if (bare) {
      plain_stats(db.handle());
    } else {
      (void)velkor::collect_dashboard_stats(db, kToday);
    }
  });
  // The charts' figures: from the kept counts, and through the plain
  // statements over `records` (what a file without the counts runs).
  t.charts = bare ? 0.0 : best_ms([&] { (void)velkor::collect_counted_charts(db, kToday); });
  t.plain_charts = best_ms([&] { (void)velkor::collect_plain_charts(db, kToday); });
  // The whole answer of dashboard_stats as the command gives it.
  t.whole = best_ms([&] { (void)velkor::collect_dashboard_stats(db, kToday); });
  t.totals = best_ms([&] {
    exec(db.handle(), "SELECT COUNT(*), COALESCE(SUM(duration_sec), 0), COALESCE(SUM(file_size_mb), 0) FROM records");
  });
  // One full-table scan, the yardstick for the statistics.
  t.scan = best_ms([&] { exec(db.handle(), "SELECT COUNT(*) FROM records WHERE file_path LIKE '%zz%'"); });
  return t;
}

}  // namespace

int main() {
  const char* env = std::getenv("VELKOR_BENCH_ROWS");
  const int rows = env ? std::atoi(env) : 500000;
  const fs::path root = fs::temp_directory_path() / ("velkor-bench-history-" + std::to_string(::getpid()));
  fs::create_directories(root / "indexed");
  fs::create_directories(root / "bare");
  std::printf("seeding %d rows...\n", rows);
  seed(root / "indexed", rows);
  fs::copy_file(root / "indexed" / "history.db", root / "bare" / "history.db");

  // The bare schema: drop the search and statistics indexes, the trigram
  // index and the kept counts (with their triggers) from the copy.
  Timings bare{};
  {
    sqlite3* h = nullptr;
    sqlite3_open((root / "bare" / "history.db").c_str(), &h);
    exec(h, "DROP INDEX idx_started_at");
    exec(h, "DROP INDEX idx_local_day");
    exec(h, "DROP INDEX idx_packer");
    exec(h, "DROP INDEX idx_operator");
    for (const char* trigger :
         {"records_order_trigram_filed", "records_order_trigram_removed", "records_order_trigram_changed",
          "records_counted", "records_uncounted", "records_recounted"}) {
      exec(h, (std::string("DROP TRIGGER ") + trigger).c_str());
    }
    exec(h, "DROP TABLE records_order_trigram");
    for (const char* table : {"records_by_day", "records_by_packer", "records_by_hour", "records_by_packer_day"}) {
      exec(h, (std::string("DROP TABLE ") + table).c_str());
    }
    velkor::HistoryDb db(h);
    bare = measure(db, true);
  }
  // Opening the project's way re-creates missing indexes: time that once.
  const auto t0 = std::chrono::steady_clock::now();
  auto reopened = velkor::open_history_db(root / "bare");
  const double upgrade_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const auto t1 = std::chrono::steady_clock::now();
  auto again = velkor::open_history_db(root / "bare");
  const double reopen_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();

  auto indexed_db = velkor::open_history_db(root / "indexed");
  const Timings ours = measure(**indexed_db, false);

  std::printf("%-28s %12s %12s %9s\n", "operation", "bare ms", "indexed ms", "speedup");
  const std::pair<const char*, std::pair<double, double>> lines[] = {
      {"search, empty filters", {bare.empty, ours.empty}},
      {"search, query \"1234\"", {bare.query, ours.query}},
      {"search, one week", {bare.range, ours.range}},
      {"dashboard_stats", {bare.stats, ours.stats}},
      {"one full-table scan", {bare.scan, ours.scan}},
      {"charts, plain statements", {bare.plain_charts, ours.plain_charts}},
      {"dashboard_stats + charts", {bare.whole, ours.whole}},
  };
  for (const auto& [name, v] : lines)
    std::printf("%-28s %12.2f %12.2f %8.1fx\n", name, v.first, v.second, v.first / v.second);
  std::printf("first search goal: under 5 ms -> %.2f ms\n", ours.empty);
  std::printf("dashboard_stats goal: under 2 full-table scans -> %.2f scans (%.2f x the bare totals query)\n",
              ours.stats / ours.scan, ours.stats / bare.totals);
  std::printf("charts from the kept counts: %.2f ms (plain statements: %.2f ms bare, %.2f ms indexed, %.0fx)\n",
              ours.charts, bare.plain_charts, ours.plain_charts, ours.plain_charts / ours.charts);
  std::printf("dashboard_stats with its charts goal: under 20 ms -> %.2f ms (plain statements: %.2f ms)\n", ours.whole,
              bare.whole);
  std::printf("adding the indexes to an existing file: %.0f ms once; a later start: %.2f ms\n", upgrade_ms, reopen_ms);
  if (!std::getenv("VELKOR_BENCH_KEEP")) fs::remove_all(root);
  return 0;
}
