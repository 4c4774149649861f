// A large history in the seed's schema (no trigram index, no kept counts, no
// indexes but the order number's) opened by this version: the start and the
// first command do not wait for the build; searches and figures during the
// build are those of the plain statements; rows filed and removed meanwhile
// are counted and indexed; a process killed part-way leaves a consistent
// file, and the next start finishes the build where it stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../support/seed_schema.h"
#include "app/startup.h"
#include "history/preparation/history_preparation.h"
#include "history/search/order_index.h"
#include "history/stats/stats_counters.h"
#include "plain_statements.h"
#include "stats_comparison.h"
#include "test_support.h"

namespace velkor::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSeedRows = 200000;

// The seed's schema and rows of three order-number shapes over a year.
void write_seed_history(const std::filesystem::path& dir, int rows) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "history.db").c_str(), &h), SQLITE_OK);
  const std::string sql =
      std::string(kSeedSchemaSql) +
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(rows) +
      ") INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, operator) "
      "SELECT CASE i % 3 WHEN 0 THEN 'SO-' || i WHEN 1 THEN 'TH' || ((i * 7919) % 1000000) "
      "ELSE 'ไทย-' || (i % 977) END, '/clips/' || i || '.mp4', "
      "strftime('%Y-%m-%dT%H:%M:%S+07:00', 1704042000 + i * 157, 'unixepoch'), i % 120, (i % 500) / 10.0, "
      "'scanner', CASE WHEN i % 13 = 0 THEN '' ELSE 'packer' || (i % 17) END FROM n;"
      "COMMIT;";
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_close(h);
}

// The trigram index's mark as another reader of the file sees it: -1 none.
std::int64_t trigram_mark(const std::filesystem::path& dir) {
  sqlite3* h = nullptr;
  std::int64_t done = -1;
  if (sqlite3_open_v2((dir / "history.db").c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(h, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "SELECT done_to FROM history_preparation WHERE piece = 'order_trigram'", -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      done = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return done;
}

const HistoryFilter kFilters[] = {
    {"", "", ""},
    {"SO-1", "", ""},
    {"99", "", ""},
    {"ไทย-5", "", ""},
    {"TH4", "2024-03-01", "2024-03-31"},
    {"s_-1%9", "", ""},
    {"nomatch", "", ""},
    {"", "2024-02-01", "2024-02-07"},
    {"%", "2024-05-01", ""},
};

void expect_plain_answers(HistoryDb& db, const std::string& when) {
  for (const HistoryFilter& f : kFilters) {
    auto found = query_records(db, f);
    ASSERT_TRUE(found) << found.error();
    std::vector<std::int64_t> ids;
    for (const Record& r : *found) ids.push_back(r.id);
    EXPECT_EQ(ids, plain_query(db, f)) << when << ": \"" << f.query << "\" " << f.dateFrom << ".." << f.dateTo;
  }
  auto stats = collect_dashboard_stats(db, "2024-03-05");
  ASSERT_TRUE(stats) << stats.error();
  expect_same_figures(*stats, plain_stats(db, "2024-03-05"), when);
}

NewRecord filed_row(int i) {
  return NewRecord{"NEW-" + std::to_string(i),
                   "/clips/new.mp4",
                   "2025-01-02T10:00:0" + std::to_string(i % 10) + "+07:00",
                   30,
                   1.5,
                   "scanner",
                   i % 2 ? "packer3" : "ใหม่"};
}

TEST(HistoryPreparationTest, ALargeSeedHistoryIsPreparedInTheBackgroundAndAfterAKill) {
  set_time_zone("Asia/Bangkok");
  const auto dir = make_temp_dir("preparation");
  write_seed_history(dir, kSeedRows);

  // A first process starts the build and is killed part-way through the
  // trigram index (the counts and the time index are done by then).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto db = open_history_db(dir);
    if (!db) _exit(2);
    for (;;) {
      auto step = prepare_history_step(**db, 2000);
      if (!step) _exit(3);
      if (*step) _exit(4);  // finished before the kill: the test fails below
    }
  }
  const auto waited = Clock::now();
  while (trigram_mark(dir) < kSeedRows / 4 && Clock::now() - waited < std::chrono::seconds(120)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the build ended before the kill: " << status;
  const std::int64_t left_at = trigram_mark(dir);
  ASSERT_GT(left_at, 0);
  ASSERT_LT(left_at, kSeedRows);

  // The next start: the hook and the first command within a second.
  const auto started = Clock::now();
  auto outcome = run_startup_hook(system_clock(), dir);
  ASSERT_FALSE(outcome.error) << outcome.error->fatal_text();
  AppState& state = *outcome.state;
  {
    auto found = order_exists(*state.db.lock(), "SO-3");
    ASSERT_TRUE(found) << found.error();
    EXPECT_TRUE(*found);
  }
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
  {
    auto db = state.db.lock();
    auto check = query_row<std::string>(*db, "PRAGMA integrity_check");
    ASSERT_TRUE(check && *check);
    EXPECT_EQ(std::get<0>(**check), "ok");
    EXPECT_FALSE(*has_order_index(*db));  // not yet in place: searches read the table
    EXPECT_GE(trigram_mark(dir), left_at);
  }
  EXPECT_TRUE(state.preparer->progress().preparing);

  // Searches, figures, saves and removals while the build runs.
  for (int round = 0; round < 3 && state.preparer->progress().preparing; ++round) {
    auto db = state.db.lock();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(insert_record(*db, filed_row(round * 5 + i)));
    ASSERT_TRUE(exec(*db, "DELETE FROM records WHERE id IN (?1, ?2)", std::int64_t{7 + round},
                     std::int64_t{kSeedRows - 7 - round}));
    expect_plain_answers(*db, "during the build, round " + std::to_string(round));
  }

  ASSERT_TRUE(state.preparer->wait(std::chrono::minutes(3)));
  EXPECT_FALSE(state.preparer->progress().preparing);
  EXPECT_EQ(state.preparer->progress().percent_done, 100);
  {
    auto db = state.db.lock();
    EXPECT_TRUE(*has_order_index(*db));
    EXPECT_TRUE(*stats_counters_ready(*db));
    EXPECT_EQ(*query_single_int(*db, "SELECT COUNT(*) FROM history_preparation"), 0);
    EXPECT_EQ(*query_single_int(*db,
                                "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_started_at', "
                                "'idx_local_day', 'idx_packer', 'idx_operator')"),
              4);
    EXPECT_EQ(*query_single_int(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%partial%'"), 0);
    expect_plain_answers(*db, "built");
    // The finished pieces follow later changes through their own triggers.
    for (int i = 100; i < 105; ++i) ASSERT_TRUE(insert_record(*db, filed_row(i)));
    ASSERT_TRUE(exec(*db, "DELETE FROM records WHERE id % 1000 = 3"));
    expect_plain_answers(*db, "changed after the build");
    EXPECT_EQ(*history_preparation_left(*db), 0.0);
  }
  outcome.state.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velkor::testing
