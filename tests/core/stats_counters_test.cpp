// The dashboard from its kept counts: the same figures as the plain
// statements over `records` after every way rows come and go (filing,
// recovery, an older version's plain INSERT and DELETE, retention, both
// clearings, a changed row), and for a file that had no counts yet or whose
// counts lost step.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <cmath>

#include <algorithm>

#include "history/history_db.h"
#include "history/locked_history.h"
#include "history/retention.h"
#include "history/sqlite_statement.h"
#include "history/stats/dashboard_stats.h"
#include "history/stats/stats_counters.h"
#include "plain_statements.h"
#include "stats_comparison.h"
#include "test_support.h"

namespace velkor::testing {
namespace {

void expect_same_stats(HistoryDb& db, const std::string& today, const std::string& when) {
  auto kept = collect_dashboard_stats(db, today);
  ASSERT_TRUE(kept) << kept.error();
  expect_same_figures(*kept, plain_stats(db, today), when);
  auto plain_charts = collect_plain_charts(db, today);
  ASSERT_TRUE(plain_charts) << plain_charts.error();
  ASSERT_TRUE(kept->charts) << when;
  expect_same_charts(*kept->charts, *plain_charts, when);
  ASSERT_TRUE(*stats_counters_ready(db)) << when;
}

void exec_sql(HistoryDb& db, const std::string& sql) {
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db.handle(), sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << sql;
}

const char* const kPackers[] = {"Somchai", "somchai", "",    "ไม่ระบุ", "Malee", "Malee ", "Anan",
                                "Bua",     "Chai",    "Dao", "Ek",    "Fah",   "Gun"};

class StatsCountersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_time_zone("Asia/Bangkok");
    dir_ = make_temp_dir("stats-counters");
    clips_ = dir_ / "clips";
    std::filesystem::create_directories(clips_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Row i: days spread over two months, either side of local midnight, and
  // a few hours of the day.
  NewRecord row(int i) const {
    char when[64];
    std::snprintf(when, sizeof when, "2024-%02d-%02dT%02d:%02d:00+07:00", 4 + (i % 2), 1 + (i * 7) % 28,
                  (i % 3 == 0) ? 0 : (i % 3 == 1 ? 23 : 9 + i % 5), i % 60);
    const std::string clip = (clips_ / ("c" + std::to_string(i) + ".mp4")).string();
    write_file(clip, "x");
    NewRecord r{
        "SO-" + std::to_string(i),        clip, when, i % 97, (i % 41) / 10.0 + (i % 5 == 0 ? 0.05 : 0.0), "scanner",
        kPackers[i % std::size(kPackers)]};
    r.recovered = i % 9 == 0;  // filed from its journal after an interruption
    return r;
  }

  std::filesystem::path dir_;
  std::filesystem::path clips_;
};

TEST_F(StatsCountersTest, FiguresMatchThePlainStatementsWhateverHappensToTheRows) {
  auto db = open_history_db(dir_);
  ASSERT_TRUE(db) << db.error();
  const std::string today = "2024-05-08";
  expect_same_stats(**db, today, "empty");

  exec_sql(**db, "BEGIN");
  for (int i = 0; i < 600; ++i) {
    const NewRecord r = row(i);
    if (i % 4 == 0) {
      auto st = Statement::prepare(**db,
                                   "INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, "
                                   "scan_method, operator) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      ASSERT_TRUE(st->bind(r.order_no, r.file_path, r.started_at, r.duration_sec, r.file_size_mb, r.scan_method,
                           r.operator_name));
      ASSERT_TRUE(st->exec());
    } else {
      ASSERT_TRUE(insert_record(**db, r));
    }
  }
  exec_sql(**db, "COMMIT");
  expect_same_stats(**db, today, "filed");

  exec_sql(**db, "DELETE FROM records WHERE id % 5 = 1");
  exec_sql(**db,
           "UPDATE records SET operator = 'Gun', started_at = '2024-06-01T10:00:00+07:00', "
           "file_size_mb = 9.9 WHERE id % 13 = 0");
  expect_same_stats(**db, today, "deleted and changed");

  // Retention at 23 May 2024 with 40 days: the April rows go, day by day.
  {
    LockedHistory shared(std::move(*db));
    auto removed = cleanup_old(shared, utc_time_point(2024, 5, 23, 5, 0, 0), 40);
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_GT(*removed, 0);
  }
  db = open_history_db(dir_);
  ASSERT_TRUE(db) << db.error();
  expect_same_stats(**db, today, "after retention");

  // Every packer but one gone: the named ones no longer counted.
  exec_sql(**db, "DELETE FROM records WHERE operator <> 'Malee'");
  expect_same_stats(**db, today, "one packer left");

  ASSERT_TRUE(clear_history(**db));
  expect_same_stats(**db, today, "cleared");
  EXPECT_EQ(*query_single_int(**db, "SELECT COUNT(*) FROM records_by_day"), 0);
  EXPECT_EQ(*query_single_int(**db, "SELECT COUNT(*) FROM records_by_packer"), 0);

  for (int i = 0; i < 50; ++i) ASSERT_TRUE(insert_record(**db, row(i)));
  expect_same_stats(**db, today, "filed again");
  auto cleared = clear_history_and_files(**db);
  ASSERT_TRUE(cleared) << cleared.error();
  expect_same_stats(**db, today, "cleared with files");
}

TEST_F(StatsCountersTest, AFileWithoutCountsOrWithCountsOutOfStepIsCountedOnOpen) {
  {
    // A history written by a version without the counts.
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "history.db").c_str(), &h), SQLITE_OK);
    std::string sql =
        "CREATE TABLE records (id INTEGER PRIMARY KEY AUTOINCREMENT, order_no TEXT NOT NULL, file_path TEXT "
        "NOT NULL, started_at TEXT NOT NULL, duration_sec INTEGER NOT NULL, file_size_mb REAL NOT NULL, "
        "scan_method TEXT NOT NULL, operator TEXT NOT NULL DEFAULT ''); BEGIN;";
    for (int i = 0; i < 300; ++i) {
      const NewRecord r = row(i);
      char* insert = sqlite3_mprintf(
          "INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, operator) "
          "VALUES (%Q, %Q, %Q, %lld, %.17g, %Q, %Q);",
          r.order_no.c_str(), r.file_path.c_str(), r.started_at.c_str(), static_cast<long long>(r.duration_sec),
          r.file_size_mb, r.scan_method.c_str(), r.operator_name.c_str());
      sql += insert;
      sqlite3_free(insert);
    }
    sql += "COMMIT;";
    ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);
  }
  {
    auto db = open_history_db(dir_);
    ASSERT_TRUE(db) << db.error();
    expect_same_stats(**db, "2024-05-08", "opened");
    // Counts that lost step (their triggers gone for a while).
    exec_sql(**db, "DROP TRIGGER records_uncounted");
    exec_sql(**db, "DELETE FROM records WHERE id < 40");
  }
  auto db = open_history_db(dir_);
  ASSERT_TRUE(db) << db.error();
  expect_same_stats(**db, "2024-05-08", "reopened");
  exec_sql(**db, "DELETE FROM records WHERE id < 80");
  expect_same_stats(**db, "2024-05-08", "trigger back");
  // Counts an older version made: the day's and the packer's only, with
  // triggers that keep no others.
  exec_sql(**db,
           "DROP TABLE records_by_hour; DROP TABLE records_by_packer_day; DROP TRIGGER records_counted; "
           "CREATE TRIGGER records_counted AFTER INSERT ON records BEGIN "
           "INSERT INTO records_by_day VALUES (substr(NEW.started_at, 1, 10), 1, NEW.duration_sec, 0) "
           "ON CONFLICT (day) DO UPDATE SET records = records + 1; "
           "INSERT INTO records_by_packer VALUES (NEW.operator, 1, NEW.duration_sec, 0) "
           "ON CONFLICT (operator) DO UPDATE SET records = records + 1; END");
  for (int i = 300; i < 340; ++i) ASSERT_TRUE(insert_record(**db, row(i)));
  db->reset();
  db = open_history_db(dir_);
  ASSERT_TRUE(db) << db.error();
  expect_same_stats(**db, "2024-05-08", "after an older version's counts");
  for (int i = 340; i < 360; ++i) ASSERT_TRUE(insert_record(**db, row(i)));
  expect_same_stats(**db, "2024-05-08", "filed after");
}

}  // namespace
}  // namespace velkor::testing
