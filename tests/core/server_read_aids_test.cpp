// The shared history's search through pg_trgm and its dashboard from kept
// counts, on a real PostgreSQL server: the search answers what SQLite's
// plain LIKE statement answers on the same rows, and the figures are those
// of the plain statements after pushes, removals, changes and emptying, and
// on a server whose rows were there before the counts.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <cmath>

#include "../support/temp_postgres.h"
#include "history/history_db.h"
#include "history/queues/outbox.h"
#include "history/sqlite_statement.h"
#include "shared_history/pg_connection.h"
#include "shared_history/schema/server_chart_counts.h"
#include "shared_history/schema/server_read_aids.h"
#include "shared_history/server_history.h"
#include "stats_comparison.h"
#include "test_station.h"
#include "test_support.h"

namespace velkor::testing {
namespace {

class ServerReadAidsTest : public TempPostgresSuite {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir("server-read-aids");
    auto pg = PgConnection::open(server_->uri(), 5);
    ASSERT_TRUE(pg) << pg.error();
    pg_ = std::move(*pg);
    ASSERT_TRUE(ensure_server_schema(*pg_));
    ASSERT_TRUE(pg_->exec("TRUNCATE shared_records"));
    auto db = open_history_db(dir_);
    ASSERT_TRUE(db) << db.error();
    local_ = std::move(*db);
  }
  void TearDown() override {
    local_.reset();
    std::filesystem::remove_all(dir_);
  }

  void exec_local(const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(local_->handle(), sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  }
  // Sends what the local history queued, as the pusher does.
  void push(const std::string& station) {
    for (;;) {
      auto batch = read_outbox_batch(*local_, 500);
      ASSERT_TRUE(batch) << batch.error();
      if (batch->last_seq == 0) return;
      ASSERT_TRUE(batch->removals ? remove_rows(*pg_, station, batch->removed_ids)
                                  : push_rows(*pg_, station, station, batch->rows));
      ASSERT_TRUE(drop_outbox_through(*local_, batch->last_seq));
    }
  }

  std::filesystem::path dir_;
  std::unique_ptr<PgConnection> pg_;
  std::unique_ptr<HistoryDb> local_;
};

std::string time_of(int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "2024-05-%02dT%02d:%02d:%02d+07:00", 1 + (i / 97) % 28, (i / 3600) % 24, (i / 60) % 60,
                i % 60);
  return buf;
}

const char* const kPackers[] = {"Somchai", "somchai", "",   "ไม่ระบุ", "Malee", "Anan", "Bua",
                                "Chai",    "Dao",     "Ek", "Fah",   "Gun",   "Hom"};

TEST_F(ServerReadAidsTest, SearchAnswersWhatTheLocalLikeAnswers) {
  const char* shapes[] = {"SO-%d", "so-%d", "Ord_%d%%x", "ไทย-%d", "📦%d-box", "AbC%dxYz", "x\"y%d", "ÄBC-%d", "a\\b%d"};
  exec_local("BEGIN");
  int n = 0;
  for (int i = 0; i < 150; ++i) {
    for (const char* shape : shapes) {
      char order[64];
      std::snprintf(order, sizeof order, shape, (i * 31 + n) % 1200);
      ASSERT_TRUE(insert_record(*local_, NewRecord{order, "/c", time_of(n), 1, 0.5, "scanner", ""}));
      ++n;
    }
  }
  exec_local("COMMIT");
  push("S1");
  // The index must serve the queries that it can, however small the table.
  ASSERT_TRUE(pg_->exec("SET enable_seqscan = off"));
  auto plan = pg_->exec(
      "EXPLAIN SELECT local_id FROM shared_records WHERE lower(order_no) LIKE "
      "lower('%1234%'::text COLLATE \"C\") ESCAPE ''");
  ASSERT_TRUE(plan) << plan.error();
  std::string plan_text;
  for (int i = 0; i < plan->rows(); ++i) plan_text += plan->text(i, 0) + "\n";
  EXPECT_NE(plan_text.find("shared_records_order_trgm"), std::string::npos) << plan_text;
  // The texts without three characters in a row have the pieces' index.
  EXPECT_EQ(pg_->exec("SELECT to_regclass('shared_records_order_grams') IS NOT NULL")->text(0, 0), "t");

  const char* queries[] = {"SO-1", "so-12", "SO",  "1",   "12",    "123",    "abc",  "ÄBC", "äbc",
                           "a_c",  "%",     "_",   "___", "1%3",   "1_3",    "ไทย",  "ไท",  "ทย-1",
                           "📦",    "📦12",   "box", "\"y", "x\"y1", "\\b",    "a\\",  "zzz", "nomatch",
                           "Ord_", "rd_1",  "%x",  "_%x", "SO-",   "s_-1%9", "o-1_", "ไทย-"};
  const std::pair<const char*, const char*> ranges[] = {
      {"", ""}, {"2024-05-03", "2024-05-09"}, {"junk", ""}, {"2024-05-10", ""}, {"", "2024-05-02"}};
  // Both plans the planner may choose (the trigram index and a sort, or a
  // walk of the time index newest first), and the few matches read through
  // the trigram index first (a cap of 0: never few).
  for (const auto& [plan_off, few] :
       {std::pair{"SET enable_indexscan = off", kFewServerMatches},
        std::pair{"SET enable_bitmapscan = off", kFewServerMatches}, std::pair{"SET enable_indexscan = off", 0},
        std::pair{"SET enable_bitmapscan = off", 0}}) {
    ASSERT_TRUE(pg_->exec("RESET enable_indexscan"));
    ASSERT_TRUE(pg_->exec("RESET enable_bitmapscan"));
    ASSERT_TRUE(pg_->exec(plan_off));
    for (const char* q : queries) {
      for (const auto& [from, to] : ranges) {
        auto local = query_records(*local_, {q, from, to});
        ASSERT_TRUE(local) << local.error();
        const auto utc = [&](const char* text) -> std::optional<PgParam> {
          if (!*text) return std::nullopt;
          auto row = query_row<std::string>(*local_, "SELECT date(?1)", std::string(text));
          if (!row || !*row) return PgParam{};
          return PgParam{std::get<0>(**row)};
        };
        auto shared = query_server_records(*pg_, {q, utc(from), utc(to)}, kServerSchemaVersion, few);
        ASSERT_TRUE(shared) << shared.error();
        std::vector<std::string> a;
        std::vector<std::string> b;
        for (const Record& r : *local) a.push_back(r.order_no + "@" + r.started_at);
        for (const Record& r : shared->records) b.push_back(r.order_no + "@" + r.started_at);
        EXPECT_EQ(b, a) << "\"" << q << "\" " << from << ".." << to << " (" << plan_off << ", " << few << ")";
      }
    }
  }
}

// The figures as the plain statements give them on the server.
DashboardStats plain_server_stats(PgConnection& pg, const std::string& today) {
  DashboardStats s;
  auto totals = pg.exec(
      "SELECT COUNT(*), COALESCE(SUM(duration_sec), 0)::bigint, COALESCE(SUM(file_size_mb), 0) FROM shared_records");
  s.total_records = totals->integer(0, 0);
  s.total_duration_sec = totals->integer(0, 1);
  s.total_size_mb = totals->real(0, 2);  // rounded where compared
  s.avg_duration_sec = s.total_records > 0 ? s.total_duration_sec / s.total_records : 0;
  s.today_records = pg.exec("SELECT COUNT(*) FROM shared_records WHERE local_day = $1", {today})->integer(0, 0);
  s.unique_operators =
      pg.exec("SELECT COUNT(DISTINCT operator) FROM shared_records WHERE operator <> ''")->integer(0, 0);
  const auto rows = [&](const char* sql) {
    std::vector<StatsRow> out;
    auto r = pg.exec(sql);
    EXPECT_TRUE(r) << r.error();
    for (int i = 0; r && i < r->rows(); ++i) {
      out.push_back(StatsRow{r->text(i, 0), r->integer(i, 1), r->integer(i, 2), r->real(i, 3)});
    }
    return out;
  };
  s.by_operator = rows(
      "SELECT COALESCE(NULLIF(operator, ''), 'ไม่ระบุ'), COUNT(*), COALESCE(SUM(duration_sec), 0)::bigint, "
      "COALESCE(SUM(file_size_mb), 0) FROM shared_records GROUP BY COALESCE(NULLIF(operator, ''), 'ไม่ระบุ') "
      "ORDER BY COUNT(*) DESC, 1 ASC LIMIT 10");
  s.by_day = rows(
      "SELECT local_day, COUNT(*), COALESCE(SUM(duration_sec), 0)::bigint, COALESCE(SUM(file_size_mb), 0) "
      "FROM shared_records GROUP BY local_day ORDER BY local_day DESC LIMIT 7");
  std::reverse(s.by_day.begin(), s.by_day.end());
  return s;
}

// The charts as plain statements over the rows give them.
DashboardCharts plain_server_charts(PgConnection& pg, const std::string& today) {
  const auto rows = [&](const char* sql, const std::string& first) {
    std::vector<ChartCount> out;
    auto r = pg.exec(sql, {first, today});
    EXPECT_TRUE(r) << r.error();
    for (int i = 0; r && i < r->rows(); ++i) out.push_back(ChartCount{r->text(i, 0), r->integer(i, 1)});
    return out;
  };
  constexpr const char* kByPacker =
      "SELECT operator, COUNT(*) FROM shared_records WHERE local_day BETWEEN $1 AND $2 GROUP BY 1";
  DashboardCharts c;
  c.today = today;
  c.days =
      rows("SELECT local_day, COUNT(*) FROM shared_records WHERE local_day BETWEEN $1 AND $2 GROUP BY 1 ORDER BY 1",
           local_day_before(today, 29));
  c.hours = rows(
      "SELECT substr(started_at, 12, 2), COUNT(*) FROM shared_records WHERE local_day BETWEEN $1 AND $2 "
      "GROUP BY 1 ORDER BY 1",
      today);
  c.packers_today = packer_chart(rows(kByPacker, today));
  c.packers_7_days = packer_chart(rows(kByPacker, local_day_before(today, 6)));
  return c;
}

void expect_same_stats(PgConnection& pg, const std::string& today, const std::string& when) {
  auto kept = collect_server_stats(pg, today);
  ASSERT_TRUE(kept) << kept.error();
  expect_same_figures(*kept, plain_server_stats(pg, today), when);
  ASSERT_TRUE(kept->charts) << when;
  expect_same_charts(*kept->charts, plain_server_charts(pg, today), when);
}

TEST_F(ServerReadAidsTest, DashboardFiguresAreThoseOfThePlainStatements) {
  const std::string today = "2024-05-08";
  expect_same_stats(*pg_, today, "empty");
  exec_local("BEGIN");
  for (int i = 0; i < 700; ++i) {
    NewRecord r{"SO-" + std::to_string(i),
                "/c",
                time_of(i * 3),
                i % 97,
                (i % 41) / 10.0 + (i % 5 == 0 ? 0.05 : 0.0),
                "scanner",
                kPackers[i % std::size(kPackers)]};
    ASSERT_TRUE(insert_record(*local_, r));
  }
  exec_local("COMMIT");
  push("S1");
  // A second station's rows, pushed in one statement with the first's.
  ASSERT_TRUE(
      pg_->exec("INSERT INTO shared_records SELECT 'S2', local_id, 'S2', order_no, file_path, started_at, "
                "duration_sec, file_size_mb, scan_method, operator, utc_date, local_day FROM shared_records "
                "WHERE local_id % 3 = 0"));
  expect_same_stats(*pg_, today, "pushed");

  // Retention and clearing at a station arrive as removals.
  exec_local("DELETE FROM records WHERE id % 4 = 1");
  push("S1");
  expect_same_stats(*pg_, today, "removed");
  ASSERT_TRUE(
      pg_->exec("UPDATE shared_records SET operator = 'Gun', local_day = '2024-06-01', file_size_mb = 9.9 "
                "WHERE local_id % 11 = 0"));
  expect_same_stats(*pg_, today, "changed");
  exec_local("DELETE FROM records");
  push("S1");
  expect_same_stats(*pg_, today, "S1 cleared");

  // Rows already there when the counts were first made.
  ASSERT_TRUE(pg_->exec("DROP TRIGGER shared_records_counted ON shared_records"));
  ASSERT_TRUE(
      pg_->exec("INSERT INTO shared_records SELECT 'S3', local_id, 'S3', order_no, file_path, started_at, "
                "duration_sec, file_size_mb, scan_method, operator, utc_date, local_day FROM shared_records"));
  ASSERT_TRUE(ensure_server_read_aids(*pg_));
  // The charts' counts likewise, made on a server whose rows came first.
  for (const char* sql : {"DROP TRIGGER shared_records_chart_counted ON shared_records",
                          "DROP TRIGGER shared_records_chart_uncounted ON shared_records",
                          "DROP TRIGGER shared_records_chart_recounted ON shared_records",
                          "DROP TRIGGER shared_records_chart_truncated ON shared_records",
                          "DROP TABLE shared_counts_hour", "DROP TABLE shared_counts_packer_day"}) {
    ASSERT_TRUE(pg_->exec(sql));
  }
  auto uncharted = collect_server_stats(*pg_, today);
  ASSERT_TRUE(uncharted) << uncharted.error();
  EXPECT_FALSE(uncharted->charts);  // the figures without the charts
  ASSERT_TRUE(
      pg_->exec("INSERT INTO shared_records SELECT 'S4', local_id, 'S4', order_no, file_path, started_at, "
                "duration_sec, file_size_mb, scan_method, operator, utc_date, local_day FROM shared_records "
                "WHERE station_id = 'S3'"));
  ASSERT_TRUE(ensure_server_chart_counts(*pg_));
  EXPECT_EQ(pg_->exec("SELECT bool_and(NOT has_function_privilege('public', p.oid, 'EXECUTE') AND p.prosecdef AND "
                      "array_to_string(p.proconfig, ',') LIKE 'search_path=%') FROM pg_proc p "
                      "WHERE p.proname LIKE 'velkor_chart_count_%'")
                ->text(0, 0),
            "t");
  expect_same_stats(*pg_, today, "counted afresh");

  ASSERT_TRUE(pg_->exec("TRUNCATE shared_records"));
  expect_same_stats(*pg_, today, "emptied");
}

TEST_F(ServerReadAidsTest, WithoutTheRightToCreatePgTrgmTheSearchScansAndTheCountsStillWork) {
  // A database whose user may make tables but not extensions.
  ASSERT_TRUE(pg_->exec("DROP DATABASE IF EXISTS plain_shop"));
  ASSERT_TRUE(pg_->exec("DROP ROLE IF EXISTS plain_user"));
  ASSERT_TRUE(pg_->exec("CREATE ROLE plain_user LOGIN PASSWORD 'plain-secret'"));
  ASSERT_TRUE(pg_->exec("CREATE DATABASE plain_shop"));
  {
    const std::string admin_uri = server_->uri();
    auto admin = PgConnection::open(admin_uri.substr(0, admin_uri.rfind('/')) + "/plain_shop", 5);
    ASSERT_TRUE(admin) << admin.error();
    ASSERT_TRUE((*admin)->exec("GRANT CREATE ON SCHEMA public TO plain_user"));
  }
  auto plain = PgConnection::open(
      "postgresql://plain_user:plain-secret@127.0.0.1:" + std::to_string(server_->port()) + "/plain_shop", 5);
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_TRUE(ensure_server_schema(**plain));
  EXPECT_EQ((*plain)->exec("SELECT to_regclass('shared_records_order_trgm') IS NULL")->text(0, 0), "t");
  PushedRow row;
  row.record = Record{{"SO-1234", "/c", "2024-05-08T10:00:00+07:00", 7, 1.5, "scanner", "a"}, 1};
  row.utc_date = "2024-05-08";
  row.local_day = "2024-05-08";
  ASSERT_TRUE(push_rows(**plain, "s1", "S1", {row}));
  auto found = query_server_records(**plain, {"o-12", std::nullopt, std::nullopt});
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->records.size(), 1u);
  // The pieces' index needs no extension.
  EXPECT_EQ((*plain)->exec("SELECT to_regclass('shared_records_order_grams') IS NOT NULL")->text(0, 0), "t");
  found = query_server_records(**plain, {"s_-1%4", std::nullopt, std::nullopt});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->records.size(), 1u);
  auto stats = collect_server_stats(**plain, "2024-05-08");
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->today_records, 1);
  EXPECT_EQ(stats->total_duration_sec, 7);
  // A later connection tries again and goes on the same way.
  plain->reset();
  plain = PgConnection::open(
      "postgresql://plain_user:plain-secret@127.0.0.1:" + std::to_string(server_->port()) + "/plain_shop", 5);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_TRUE(ensure_server_schema(**plain));
  plain->reset();
  ASSERT_TRUE(pg_->exec("DROP DATABASE plain_shop"));
  ASSERT_TRUE(pg_->exec("DROP ROLE plain_user"));
}

TEST_F(ServerReadAidsTest, StationTableCountsTodayAndTheMonthAndShowsEachReport) {
  // S1 files on 8 May (today), 2 May and in April; S2 never reported (an
  // older version) and files today only; S3 reported but has no rows.
  const auto row = [](std::int64_t id, const char* started_at) {
    PushedRow r;
    r.record = Record{{"SO-" + std::to_string(id), "/c", started_at, 1, 0.5, "scanner", ""}, id};
    r.utc_date = std::string(started_at).substr(0, 10);
    r.local_day = std::string(started_at).substr(0, 10);
    return r;
  };
  ASSERT_TRUE(push_rows(*pg_, "s1", "โต๊ะ 1",
                        {row(1, "2024-04-30T10:00:00+07:00"), row(2, "2024-05-02T10:00:00+07:00"),
                         row(3, "2024-05-08T09:00:00+07:00"), row(4, "2024-05-08T11:30:00+07:00")}));
  ASSERT_TRUE(push_rows(*pg_, "s2", "old", {row(1, "2024-05-08T08:00:00+07:00")}));
  ASSERT_TRUE(report_station(*pg_, "s1", "โต๊ะ 1", 3));
  ASSERT_TRUE(report_station(*pg_, "s1", "โต๊ะ หนึ่ง", 0));  // the latest report counts
  ASSERT_TRUE(report_station(*pg_, "s3", "ว่าง", 7));
  ASSERT_TRUE(remove_rows(*pg_, "s1", {4}));

  auto figures = collect_station_figures(*pg_, "2024-05-08");
  ASSERT_TRUE(figures) << figures.error();
  ASSERT_EQ(figures->size(), 3u);
  const auto& f = *figures;  // by name, in the byte order of this server
  EXPECT_EQ(f[0].station_name, "old");
  EXPECT_EQ(f[0].today_records, 1);
  EXPECT_EQ(f[0].month_records, 1);
  EXPECT_FALSE(f[0].queued);
  EXPECT_EQ(f[1].station_name, "ว่าง");
  EXPECT_EQ(f[1].month_records, 0);
  EXPECT_EQ(f[1].last_started_at, "");
  EXPECT_EQ(f[1].queued, 7);
  EXPECT_EQ(f[2].station_name, "โต๊ะ หนึ่ง");
  EXPECT_EQ(f[2].today_records, 1);
  EXPECT_EQ(f[2].month_records, 2);
  EXPECT_EQ(f[2].last_started_at, "2024-05-08T09:00:00+07:00");
  EXPECT_EQ(f[2].queued, 0);
  EXPECT_EQ(f[2].reported_at.size(), 20u);  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  ASSERT_TRUE(pg_->exec("DELETE FROM shared_stations"));
}

}  // namespace
}  // namespace velkor::testing
