// The shared history at shop scale: a server holding 20 stations × 50 000
// rows, and 20 stations pushing 500 queued rows each, all at once, into it;
// then the History screen's searches (newest 1000, a 4-character piece of an
// order number, a 3-character piece within a date range, a piece that
// matches nothing) and the dashboard figures with their charts, on the
// server and on a local SQLite history of the same size side by side, each
// beside the plain statements (no trigram index, no kept counts) on the same
// data, in this run.
//   VELKOR_BENCH_SHARED_ROWS  rows on the server and in the local file (default 1000000)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../tests/support/temp_postgres.h"
#include "app/startup.h"
#include "history/history_db.h"
#include "history/stats/dashboard_charts.h"
#include "history/stats/dashboard_stats.h"
#include "shared_history/pg_connection.h"
#include "shared_history/server_history.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Together 10 000 queued rows. The result line and the SQL in seed_server spell out 20 and 500 or
// 20 themselves, so a change here has to be carried over to them.
constexpr int kStations = 20;
constexpr int kRowsPerStation = 500;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Keeps the fastest run, since outside load only adds time. Callers pass 3 instead of the default
// 5 for the plain statements, which may read the whole table.
double best_ms(const std::function<void()>& fn, int runs = 5) {
  double best = 1e18;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    fn();
    best = std::min(best, ms_since(t0));
  }
  return best;
}

// Ends the process on any SQL error, so the seeding code can go on without checking results.
void exec_or_die(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", err);
    std::exit(1);
  }
}

// A year of rows (2023), filed as a station files them: in the order they
// were recorded, every 500th a clip recovered after a crash and filed a day
// late; 25 packers; three shapes of order number (SO-<sequence>, TH<ten
// digits>, eight hex digits). The same on both sides.
std::string local_rows_sql(int first, int count) {
  // Every column is worked out from i alone, so a range of numbers always gives the same rows. Row
  // 1 is TH2654435761, row 2 is 3C6EF362 and row 3 is SO-3. Times advance 31 seconds a row from
  // 2023-01-01, so a million rows end in late December; row 500 would be 04:18:20 on 1 January and
  // is moved back to 31 December 2022. Nine zeros in front of at least one digit let substr cut
  // exactly ten characters.
  return "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(first + count - 1) +
         ") INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, operator) "
         "SELECT CASE i % 3 WHEN 0 THEN 'SO-' || i "
         "WHEN 1 THEN 'TH' || substr('000000000' || ((i * 2654435761) % 9999999967), -10, 10) "
         "ELSE printf('%08X', (i * 2654435761) % 4294967296) END, '/clips/SO-' || i || '.mp4', "
         "strftime('%Y-%m-%dT%H:%M:%S+07:00', 1672531200 + i * 31 - (i % 500 = 0) * 86400, 'unixepoch'), "
         "i % 120, (i % 500) / 10.0, 'scanner', 'packer' || (i % 25) FROM n";
}

// The same rows as the local file, filed by 20 stations in turn.
void seed_server(velkor::PgConnection& server, int rows) {
  // Repeats the formulas of local_rows_sql in PostgreSQL's dialect; the two must change together
  // or the side-by-side times compare different data. Two dates are stored: row 1 starts at
  // 2023-01-01T00:00:31+07:00, so its local_day is 2023-01-01 but its utc_date, seven hours
  // earlier, is 2022-12-31. The ANALYZE afterwards gives the planner statistics for the newly
  // filled table.
  auto done = server.exec(
      "INSERT INTO shared_records (station_id, local_id, station_name, order_no, file_path, started_at, duration_sec, "
      "file_size_mb, scan_method, operator, utc_date, local_day) "
      "SELECT 'seed' || (i % 20), i, 'station ' || (i % 20), CASE i % 3 WHEN 0 THEN 'SO-' || i "
      "WHEN 1 THEN 'TH' || right('000000000' || ((i::bigint * 2654435761) % 9999999967), 10) "
      "ELSE upper(lpad(to_hex((i::bigint * 2654435761) % 4294967296), 8, '0')) END, '/clips/SO-' || i || '.mp4', "
      "to_char(t, 'YYYY-MM-DD\"T\"HH24:MI:SS\"+07:00\"'), i % 120, (i % 500) / 10.0, 'scanner', 'packer' || (i % 25), "
      "to_char(t - interval '7 hours', 'YYYY-MM-DD'), to_char(t, 'YYYY-MM-DD') "
      "FROM (SELECT i, to_timestamp(1672531200 + i::bigint * 31 - (i % 500 = 0)::int * 86400) AT TIME ZONE 'UTC' AS t "
      "FROM generate_series(1, $1::integer) i) s",
      {std::to_string(rows)});
  if (!done) {
    std::fprintf(stderr, "seeding the server: %s\n", done.error().c_str());
    std::exit(1);
  }
  (void)server.exec("ANALYZE shared_records");
}

// The label printed for a search and the filter in its local form; main derives the server's
// filter from it.
struct SearchCase {
  const char* name;
  velkor::HistoryFilter filter;
};

// SQLite's date() of a bound, as the station sends it to the server.
std::optional<velkor::PgParam> utc_bound(const std::string& text) {
  // No value means no bound at all, which differs from a bound that is present but could not be
  // read as a date. A text with an offset moves to its UTC date: 2023-03-01T03:00:00+07:00 becomes
  // 2023-02-28.
  if (text.empty()) return std::nullopt;
  sqlite3* mem = nullptr;
  sqlite3_open(":memory:", &mem);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(mem, "SELECT date(?1)", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, text.c_str(), -1, SQLITE_TRANSIENT);
  velkor::PgParam out;
  // date() answers NULL for text it cannot read, and out then keeps its default value.
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_TEXT) {
    // The text belongs to the statement and must be read before sqlite3_finalize.
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  sqlite3_close(mem);
  return out;
}

// Steps a statement to its end; answers the rows it gave.
int run_sqlite(sqlite3* db, const std::string& sql, const std::vector<std::string>& params) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db));
    std::exit(1);
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1, so params[0] is bound to the first one.
    sqlite3_bind_text(st, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
  }
  // Every column read, as the program reads its answers.
  int rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    // Asking for text also makes SQLite convert the numeric columns, a cost that stepping alone
    // would not show.
    for (int col = 0; col < sqlite3_column_count(st); ++col) (void)sqlite3_column_text(st, col);
    ++rows;
  }
  sqlite3_finalize(st);
  return rows;
}

// The history query without the trigram index: the LIKE over every row.
int plain_local_search(sqlite3* db, const velkor::HistoryFilter& f) {
  // The constant condition lets each filter below append itself with AND. The question marks are
  // filled in order of appearance, so every push_back must keep the order of its clause.
  std::string sql =
      "SELECT id, order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, operator\n"
      "FROM records WHERE 1=1";
  std::vector<std::string> params;
  if (!f.query.empty()) {
    sql += " AND order_no LIKE ?";
    // Percent signs and underscores typed in the query stay wildcards, and LIKE ignores ASCII
    // case: s_-1%9 finds SO-129.
    params.push_back("%" + f.query + "%");
  }
  if (!f.dateFrom.empty()) {
    // date() turns the stored time into its UTC date, so a row from 00:00:31+07:00 on 1 March
    // counts under 28 February. Being computed from the column, it has to be worked out for each
    // row tested.
    sql += " AND date(started_at) >= date(?)";
    params.push_back(f.dateFrom);
  }
  if (!f.dateTo.empty()) {
    sql += " AND date(started_at) <= date(?)";
    params.push_back(f.dateTo);
  }
  // The unary plus keeps SQLite from using an index on started_at for the order, so a text search
  // gathers its matches and sorts them. Without text the index may supply the newest 1000
  // directly.
  sql += f.query.empty() ? " ORDER BY started_at DESC LIMIT 1000" : " ORDER BY +started_at DESC LIMIT 1000";
  return run_sqlite(db, sql, params);
}

// The dashboard's five statements over `records` itself.
void plain_local_stats(sqlite3* db, const std::string& today) {
  run_sqlite(db, "SELECT COUNT(*), COALESCE(SUM(duration_sec), 0), COALESCE(SUM(file_size_mb), 0)\nFROM records", {});
  run_sqlite(db, "SELECT COUNT(*) FROM records WHERE substr(started_at, 1, 10) = ?1", {today});
  // The comparison also leaves out NULL operators, since NULL <> '' is not true.
  run_sqlite(db, "SELECT COUNT(DISTINCT operator) FROM records WHERE operator <> ''", {});
  run_sqlite(db,
             "SELECT COALESCE(NULLIF(operator, ''), 'ไม่ระบุ'), COUNT(*), COALESCE(SUM(duration_sec), 0), "
             "COALESCE(SUM(file_size_mb), 0)\nFROM records\nGROUP BY COALESCE(NULLIF(operator, ''), 'ไม่ระบุ')\n"
             "ORDER BY COUNT(*) DESC, 1 ASC\nLIMIT 10",
             {});
  run_sqlite(db,
             "SELECT substr(started_at, 1, 10), COUNT(*), COALESCE(SUM(duration_sec), 0), "
             "COALESCE(SUM(file_size_mb), 0)\nFROM records\nGROUP BY substr(started_at, 1, 10)\n"
             "ORDER BY substr(started_at, 1, 10) DESC\nLIMIT 7",
             {});
}

// The dashboard's statements over `shared_records` itself, in one snapshot.
void plain_server_stats(velkor::PgConnection& server, const std::string& today) {
  (void)server.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  (void)server.exec(
      "SELECT COUNT(*), COALESCE(SUM(duration_sec), 0)::bigint, COALESCE(SUM(file_size_mb), 0) FROM shared_records");
  (void)server.exec("SELECT COUNT(*) FROM shared_records WHERE local_day = $1", {today});
  (void)server.exec("SELECT COUNT(DISTINCT operator) FROM shared_records WHERE operator <> ''");
  (void)server.exec(
      "SELECT COALESCE(NULLIF(operator, ''), 'ไม่ระบุ'), COUNT(*), COALESCE(SUM(duration_sec), 0)::bigint, "
      "COALESCE(SUM(file_size_mb), 0)\nFROM shared_records\nGROUP BY COALESCE(NULLIF(operator, ''), 'ไม่ระบุ')\n"
      "ORDER BY COUNT(*) DESC, 1 ASC\nLIMIT 10");
  (void)server.exec(
      "SELECT local_day, COUNT(*), COALESCE(SUM(duration_sec), 0)::bigint, COALESCE(SUM(file_size_mb), 0)\n"
      "FROM shared_records\nGROUP BY local_day\nORDER BY local_day DESC\nLIMIT 7");
  // The charts: per day of the last 30, per hour of today, per packer
  // today and over the last 7 days.
  (void)server.exec(
      "SELECT local_day, COUNT(*) FROM shared_records WHERE local_day BETWEEN $1 AND $2 GROUP BY 1 ORDER BY 1",
      {velkor::local_day_before(today, velkor::kChartDays - 1), today});
  (void)server.exec(
      "SELECT substr(started_at, 12, 2), COUNT(*) FROM shared_records WHERE local_day = $1 GROUP BY 1 ORDER BY 1",
      {today});
  for (const int days : {1, velkor::kChartPackerDays}) {
    (void)server.exec("SELECT operator, COUNT(*) FROM shared_records WHERE local_day BETWEEN $1 AND $2 GROUP BY 1",
                      {velkor::local_day_before(today, days - 1), today});
  }
  (void)server.exec("COMMIT");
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
  std::printf("\n%d rows in each history (the server's from %d stations x %d)\n", rows, kStations, rows / kStations);
  std::printf("%-38s %10s %10s %10s %10s\n", "operation (best of 5, ms)", "local", "plain", "server", "plain");
  const SearchCase cases[] = {
      {"search, newest 1000", {"", "", ""}},
      {"search, \"1234\"", {"1234", "", ""}},
      {"search, \"A5F\"", {"A5F", "", ""}},
      {"search, \"SO-12\"", {"SO-12", "", ""}},
      {"search, \"SO-\" (a third of rows)", {"SO-", "", ""}},
      {"search, \"TH4\", 2023-03-01..31", {"TH4", "2023-03-01", "2023-03-31"}},
      {"search, \"TH4\"", {"TH4", "", ""}},
      {"search, \"s_-1%9\"", {"s_-1%9", "", ""}},
      {"search, \"s_-1%9\", 2023-01-01..06-30", {"s_-1%9", "2023-01-01", "2023-06-30"}},
      {"search, \"12\" (a common pair)", {"12", "", ""}},
      {"search, \"o_%z\" (no match)", {"o_%z", "", ""}},
      {"search, \"f_e\"", {"f_e", "", ""}},
      {"search, \"123\"", {"123", "", ""}},
      {"search, \"123\", 2023-01-01..06-30", {"123", "2023-01-01", "2023-06-30"}},
      {"search, \"ไทย\" (no match)", {"ไทย", "", ""}},
      {"search, \"SO-99\" (the newest)", {"SO-99", "", ""}},
      {"search, \"th0\" (a prefix, any case)", {"th0", "", ""}},
      {"search, \"SO-0\" (no match)", {"SO-0", "", ""}},
      {"search, one week, no text", {"", "2023-03-01", "2023-03-07"}},
  };
  for (const SearchCase& c : cases) {
    const velkor::ServerFilter server_filter{c.filter.query, utc_bound(c.filter.dateFrom), utc_bound(c.filter.dateTo)};
    std::size_t local_rows = 0;
    std::size_t server_rows = 0;
    const double local_ms = best_ms([&] { local_rows = velkor::query_records(**local, c.filter)->size(); });
    int plain_rows = 0;
    const double local_plain_ms = best_ms([&] { plain_rows = plain_local_search((*local)->handle(), c.filter); }, 3);
    const double server_ms =
        best_ms([&] { server_rows = velkor::query_server_records(**server, server_filter)->records.size(); });
    // GIN indexes serve only bitmap scans: without them (and without the
    // read of few matches through the index), the plain plan.
    (void)(*server)->exec("SET enable_bitmapscan = off");
    const double server_plain_ms = best_ms(
        [&] { (void)velkor::query_server_records(**server, server_filter, velkor::kServerSchemaVersion, 0); }, 3);
    (void)(*server)->exec("RESET enable_bitmapscan");
    std::printf("%-38s %10.2f %10.2f %10.2f %10.2f   (rows: %zu local, %d plain, %zu server)\n", c.name, local_ms,
                local_plain_ms, server_ms, server_plain_ms, local_rows, plain_rows, server_rows);
  }
  const double local_stats = best_ms([&] { (void)velkor::collect_dashboard_stats(**local, "2023-03-05"); });
  const double local_plain_stats = best_ms(
      [&] {
        plain_local_stats((*local)->handle(), "2023-03-05");
        (void)velkor::collect_plain_charts(**local, "2023-03-05");
      },
      3);
  const double server_stats = best_ms([&] { (void)velkor::collect_server_stats(**server, "2023-03-05"); });
  const double server_plain_stats = best_ms([&] { plain_server_stats(**server, "2023-03-05"); }, 3);
  std::printf("%-38s %10.2f %10.2f %10.2f %10.2f\n", "dashboard_stats with its charts", local_stats, local_plain_stats,
              server_stats, server_plain_stats);
  server->reset();
  fs::remove_all(root);
  return all_pushed ? 0 : 1;
}
