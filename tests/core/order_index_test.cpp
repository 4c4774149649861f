// The search through the trigram index: the pieces of a query it looks up,
// and answers identical to the plain LIKE statement on the same rows for a
// table of queries, whoever wrote the rows (this version, or an older one
// with its plain INSERT and DELETE) and for a file that had no index yet.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "history/history_db.h"
#include "history/record_row.h"
#include "history/retention.h"
#include "history/search/gram_blocks.h"
#include "history/search/order_index.h"
#include "history/sqlite_statement.h"
#include "plain_statements.h"
#include "test_support.h"

namespace velkor::testing {
namespace {

TEST(OrderIndexMatchTest, PiecesBetweenWildcardsOfThreeCharactersOrMore) {
  struct Case {
    std::string query;
    std::optional<std::string> match;
  };
  const Case cases[] = {
      {"1234", "\"1234\""},
      {"abc", "\"abc\""},
      {"ab", std::nullopt},
      {"a", std::nullopt},
      {"%", std::nullopt},
      {"__", std::nullopt},
      {"ab_cd", std::nullopt},
      {"SO-1%23_456", "\"SO-1\" AND \"456\""},
      {"%abc%", "\"abc\""},
      {"ไทย", "\"ไทย\""},    // three code points, nine bytes
      {"ไท", std::nullopt},  // two code points
      {"📦1", std::nullopt},  // two code points
      {"📦12", "\"📦12\""},
      {"a\"b", "\"a\"\"b\""},        // a quote doubled inside the phrase
      {"x AND y*", "\"x AND y*\""},  // FTS5's own syntax is only text inside quotes
      {std::string("ab\0cd", 5), std::nullopt},
      {"\xff\xfe"
       "abc",
       std::nullopt},              // not UTF-8
      {"\xe0\xb8", std::nullopt},  // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(order_index_match(c.query), c.match) << c.query;
}

TEST(GramBlocksTest, PiecesOfATextAreItsAsciiPairsAndLoneCharacters) {
  struct Case {
    std::string query;
    std::vector<std::string> grams;
  };
  const Case cases[] = {
      {"s_-1%9", {"-1", "9", "s"}},
      {"SO", {"so"}},
      {"a", {"a"}},
      {"ABa", {"ab", "ba"}},
      {"%", {}},
      {"_%_", {}},
      {"1%1", {"1"}},
      {"ไท", {}},            // no ASCII
      {"ไ1ท2", {"1", "2"}},  // ASCII between other characters stands alone
      {"ไ12", {"12"}},
      {"a\"b", {"\"b", "a\""}},
      {std::string("a\0b", 3), {std::string("\0b", 2), std::string("a\0", 2)}},
      {"\xff\xfe"
       "ab",
       {"ab"}},
  };
  for (const auto& c : cases) EXPECT_EQ(like_pattern_grams(c.query), c.grams) << c.query;
}

constexpr SearchTuning kDefaultTuning{};

std::vector<std::int64_t> indexed_query(HistoryDb& db, const HistoryFilter& f, const SearchTuning& tuning = {}) {
  auto found = query_records(db, f, tuning);
  EXPECT_TRUE(found) << found.error();
  std::vector<std::int64_t> ids;
  if (found) {
    for (const Record& r : *found) ids.push_back(r.id);
  }
  return ids;
}

void exec_sql(HistoryDb& db, const std::string& sql) {
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db.handle(), sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << sql;
}

// Order numbers of many shapes; every row a second apart, so the newest
// first order has no ties to break.
std::vector<std::string> order_numbers() {
  std::vector<std::string> out;
  const char* shapes[] = {"SO-%d",  "so-%d",  "Ord_%d%%x", "ไทย-%d", "📦%d-box", "AbC%dxYz",
                          "x\"y%d", "%d  sp", "ÄBC-%d",    "äbc-%d", "A_B%d",   "TH2024%05d"};
  int n = 0;
  for (int i = 0; i < 220; ++i) {
    for (const char* shape : shapes) {
      char buf[64];
      std::snprintf(buf, sizeof buf, shape, (i * 37 + n++) % 2500);
      out.emplace_back(buf);
    }
  }
  return out;
}

std::string time_of(int i) {
  char buf[64];
  const int day = 1 + (i / 200) % 28;
  std::snprintf(buf, sizeof buf, "2024-05-%02dT%02d:%02d:%02d+07:00", day, (i / 3600) % 24, (i / 60) % 60, i % 60);
  return buf;
}

const char* const kQueries[] = {
    "SO-1", "so-12",  "SO",      "1",           "12",     "123",    "2024",   "abc",  "ABC",  "ÄBC",     "äbc",
    "Äbc",  "a_c",    "b_1",     "%",           "_",      "__",     "___",    "1%3",  "1_3",  "1%3%",    "%%%",
    "_1_",  "r_1",    "ไทย",     "ไท",          "ทย-1",   "ไทย%12", "ไทย-_2", "📦",    "📦1",   "📦12",     "box",
    "-bo",  "\"y",    "x\"y1",   "  sp",        " sp",    "d_1",    "1%x",    "_%x",  "%x",   "TH2024",  "h2024",
    "H20",  "zzz",    "nomatch", "' OR 1=1 --", "ᄀᄀᄀ", "A_B",    "a_b1",   "Ord_", "rd_1", "SO-12%4", "SO-",
    "TH20", "TH2024", "s_-1%9",  "ไทย-",        "ย-2",    "o-2_9",  "%-%",    "x%",   "1234", "2499"};

struct DateRange {
  const char* from;
  const char* to;
};
const DateRange kRanges[] = {{"", ""},           {"2024-05-03", "2024-05-09"}, {"2024-05-10", ""},
                             {"", "2024-05-02"}, {"2024-05-09", "2024-05-03"}, {"junk", ""}};

// Every query under every plan: the trigram candidates read and sorted (a
// cap no query reaches); the rows read in filing order to the end (a cap of
// one candidate, no budget) and given up at once for the walk of the time
// index (a budget of nothing); with the index asked for the rarer trigrams
// only (some trigrams common) or for whole phrases (every one common); and
// as the search chooses.
void expect_same_answers(HistoryDb& db, const char* when) {
  constexpr std::int64_t kNoLimit = std::int64_t{1} << 40;
  const SearchTuning tunings[] = {{},
                                  {kNoLimit, kNoLimit},
                                  {1, kNoLimit},
                                  {1, 0},
                                  {kNoLimit, kNoLimit, 50},
                                  {1, kNoLimit, 50},
                                  {kNoLimit, kNoLimit, 1}};
  for (const char* q : kQueries) {
    for (const DateRange& r : kRanges) {
      const HistoryFilter f{q, r.from, r.to};
      const auto plain = plain_query(db, f);
      for (const SearchTuning& tuning : tunings) {
        EXPECT_EQ(indexed_query(db, f, tuning), plain)
            << when << ": \"" << q << "\" " << r.from << ".." << r.to << " with " << tuning.many_candidates << "/"
            << tuning.filing_order_budget << "/" << tuning.common_trigram;
      }
    }
  }
}

class OrderIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_time_zone("Asia/Bangkok");
    dir_ = make_temp_dir("order-index");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(OrderIndexTest, AnswersAreThoseOfThePlainLikeWhoeverWritesTheRows) {
  auto db = open_history_db(dir_);
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(*has_order_index(**db));
  const auto orders = order_numbers();
  exec_sql(**db, "BEGIN");
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const NewRecord row{orders[i], "/c", time_of(static_cast<int>(i)), 1, 0.5, "scanner", ""};
    if (i % 3 == 0) {
      // Written as an older version writes: its own plain INSERT.
      auto st = Statement::prepare(**db,
                                   "INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, "
                                   "scan_method, operator) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      ASSERT_TRUE(st->bind(row.order_no, row.file_path, row.started_at, row.duration_sec, row.file_size_mb,
                           row.scan_method, row.operator_name));
      ASSERT_TRUE(st->exec());
    } else {
      ASSERT_TRUE(insert_record(**db, row));
    }
  }
  exec_sql(**db, "COMMIT");
  expect_same_answers(**db, "filed");

  // Removed one by one as retention does, in bulk as an older version's
  // clearing does, and one order number changed in place.
  exec_sql(**db, "DELETE FROM records WHERE id % 7 = 0");
  exec_sql(**db, "DELETE FROM records WHERE order_no LIKE 'so-1%'");
  exec_sql(**db, "UPDATE records SET order_no = 'REN-' || order_no WHERE id % 11 = 0");
  expect_same_answers(**db, "after deletes");

  // Cleared by this version (the index emptied at once) and by an older one.
  ASSERT_TRUE(clear_history(**db));
  EXPECT_TRUE(indexed_query(**db, {"SO-1", "", ""}).empty());
  ASSERT_TRUE(insert_record(**db, NewRecord{"SO-123", "/c", time_of(1), 1, 0.5, "scanner", ""}));
  ASSERT_TRUE(insert_record(**db, NewRecord{"SO-124", "/c", time_of(2), 1, 0.5, "scanner", ""}));
  EXPECT_EQ(indexed_query(**db, {"o-12", "", ""}).size(), 2u);
  exec_sql(**db, "DELETE FROM records WHERE order_no = 'SO-124'");
  EXPECT_EQ(indexed_query(**db, {"o-12", "", ""}).size(), 1u);
  exec_sql(**db, "DELETE FROM records");
  EXPECT_TRUE(indexed_query(**db, {"o-12", "", ""}).empty());
  ASSERT_TRUE(insert_record(**db, NewRecord{"SO-125", "/c", time_of(3), 1, 0.5, "scanner", ""}));
  EXPECT_EQ(indexed_query(**db, {"o-12", "", ""}).size(), 1u);
}

TEST_F(OrderIndexTest, AFileWithoutTheIndexGainsItFilledWithItsRows) {
  {
    // A history written by a version without the index.
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "history.db").c_str(), &h), SQLITE_OK);
    std::string sql =
        "CREATE TABLE records (id INTEGER PRIMARY KEY AUTOINCREMENT, order_no TEXT NOT NULL, file_path TEXT "
        "NOT NULL, started_at TEXT NOT NULL, duration_sec INTEGER NOT NULL, file_size_mb REAL NOT NULL, "
        "scan_method TEXT NOT NULL, operator TEXT NOT NULL DEFAULT ''); BEGIN;";
    const auto orders = order_numbers();
    for (std::size_t i = 0; i < orders.size(); ++i) {
      char* quoted = sqlite3_mprintf("%Q", orders[i].c_str());
      sql +=
          "INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, scan_method) "
          "VALUES (" +
          std::string(quoted) + ", '/c', '" + time_of(static_cast<int>(i)) + "', 1, 0.5, 'camera');";
      sqlite3_free(quoted);
    }
    sql += "COMMIT;";
    ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);
  }
  auto db = open_history_db(dir_);
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(*has_order_index(**db));
  expect_same_answers(**db, "opened");
}

// 12000 rows filed one after the other, row i `second_of(i)` seconds into
// May 2024, its order number one of order_numbers() with one of `endings`.
void file_rows(HistoryDb& db, int endings, int (*second_of)(int)) {
  const auto orders = order_numbers();
  exec_sql(db, "BEGIN");
  for (int i = 0; i < 12000; ++i) {
    const int second = second_of(i);
    char at[64];
    std::snprintf(at, sizeof at, "2024-05-%02dT%02d:%02d:%02d+07:00", 1 + second / 86400, second / 3600 % 24,
                  second / 60 % 60, second % 60);
    ASSERT_TRUE(insert_record(
        db, NewRecord{orders[static_cast<std::size_t>(i) % orders.size()] + "-" + std::to_string(i % endings), "/c", at,
                      1, 0.5, "scanner", ""}));
  }
  exec_sql(db, "COMMIT");
}

// A station's own history: rows filed in the order they were recorded,
// two seconds apart, with every 40th a clip recovered after a crash and filed
// late (an hour older than its neighbours), two early ones from a clock
// that ran ahead (the newest of all), and some removed. More rows than one
// read of ids, so that the search in filing order must show that no unread
// row is newer before it stops.
TEST_F(OrderIndexTest, RowsFiledInTimeOrderGiveThePlainAnswersWhereverTheSearchStops) {
  auto db = open_history_db(dir_);
  ASSERT_TRUE(db) << db.error();
  // No two alike; two early rows from a clock that ran a day ahead.
  file_rows(**db, 97,
            [](int i) { return 7200 + 2 * i - (i % 40 == 39 ? 3601 : 0) + (i == 150 || i == 4321 ? 86400 : 0); });
  exec_sql(**db, "DELETE FROM records WHERE id % 13 = 0");
  constexpr std::int64_t kNoLimit = std::int64_t{1} << 40;
  const SearchTuning tunings[] = {{}, {1, kNoLimit}, {1, 0}, {1, 5000}, {1, kNoLimit, 50}, {1, 5000, 1}};
  for (const char* q : {"1", "SO", "so-1", "12", "-1", "A_B", "ไทย", "s_-1%9", "%", "_", "📦", "zzz", "x\"y1"}) {
    const HistoryFilter f{q, "", ""};
    const auto plain = plain_query(**db, f);
    for (const SearchTuning& tuning : tunings) {
      EXPECT_EQ(indexed_query(**db, f, tuning), plain) << "\"" << q << "\" with " << tuning.many_candidates << "/"
                                                       << tuning.filing_order_budget << "/" << tuning.common_trigram;
    }
  }
}

// Six days of rows, 40 seconds apart, with every 50th a clip recovered and
// filed late (two hours older than its neighbours), two early ones from a
// clock a day ahead, three moved in time afterwards and some removed: with
// a date range the search reads only the ids whose blocks may hold it, and
// its answers stay the plain ones under every plan. Each block's times
// bound those of its rows.
TEST_F(OrderIndexTest, DateRangesReadByIdGiveThePlainAnswers) {
  auto db = open_history_db(dir_);
  ASSERT_TRUE(db) << db.error();
  file_rows(**db, 89,
            [](int i) { return 36000 + 40 * i - (i % 50 == 49 ? 7199 : 0) + (i == 300 || i == 7000 ? 86401 : 0); });
  exec_sql(**db, "DELETE FROM records WHERE id % 13 = 0");
  exec_sql(**db, "UPDATE records SET started_at = '2024-05-07T08:00:00+07:00' WHERE id IN (100, 5001)");
  exec_sql(**db, "UPDATE records SET started_at = '2024-05-01T10:30:07+07:00' WHERE id = 11002");

  auto unbounded = query_single_int(**db,
                                    "SELECT COUNT(*) FROM (SELECT id >> 10 AS b, min(started_at) AS lo, "
                                    "max(started_at) AS hi FROM records GROUP BY b) r "
                                    "LEFT JOIN records_time_blocks k ON k.block = r.b "
                                    "WHERE k.block IS NULL OR k.oldest > r.lo OR k.newest < r.hi");
  ASSERT_TRUE(unbounded) << unbounded.error();
  EXPECT_EQ(*unbounded, 0) << "blocks whose times do not bound their rows";

  constexpr std::int64_t kNoLimit = std::int64_t{1} << 40;
  const SearchTuning tunings[] = {{}, {1, kNoLimit}, {1, 0}, {1, 5000}, {kNoLimit, kNoLimit}};
  const DateRange ranges[] = {{"2024-05-03", "2024-05-03"},
                              {"2024-05-02", "2024-05-04"},
                              {"2024-05-05", ""},
                              {"", "2024-05-02"},
                              {"2024-05-06", "2024-05-01"},
                              {"2024-05-07", "2024-05-07"},
                              {"2024-04-01", "2024-04-30"},
                              {"junk", ""},
                              {"", "junk"}};
  for (const char* q : {"1", "SO", "so-1", "12", "-1", "A_B", "ไทย", "s_-1%9", "%", "📦", "zzz", "-8"}) {
    for (const DateRange& r : ranges) {
      const HistoryFilter f{q, r.from, r.to};
      const auto plain = plain_query(**db, f);
      for (const SearchTuning& tuning : tunings) {
        EXPECT_EQ(indexed_query(**db, f, tuning), plain) << "\"" << q << "\" " << r.from << ".." << r.to << " with "
                                                         << tuning.many_candidates << "/" << tuning.filing_order_budget;
      }
    }
  }
}

// The counts of trigrams a search keeps for a minute choose its plan only:
// rows filed or removed after a count was kept are found or left out all
// the same, whether the trigram was counted as held by no row, by a few or
// by more than the cap.
TEST_F(OrderIndexTest, KeptTrigramCountsNeverChangeAnAnswer) {
  auto db = open_history_db(dir_);
  ASSERT_TRUE(db) << db.error();
  const SearchTuning tuning{kDefaultTuning.many_candidates, kDefaultTuning.filing_order_budget, 20};
  const auto file = [&](const std::string& order, int i) {
    ASSERT_TRUE(insert_record(**db, NewRecord{order, "/c", time_of(i), 1, 0.5, "scanner", ""}));
  };
  for (int i = 0; i < 30; ++i) file("SO-" + std::to_string(100 + i), i);
  const HistoryFilter queries[] = {{"XYZ-77", "", ""}, {"SO-1", "", ""}, {"O-12", "", ""}};
  for (const HistoryFilter& f : queries) EXPECT_EQ(indexed_query(**db, f, tuning), plain_query(**db, f)) << f.query;
  for (int i = 0; i < 40; ++i) file(i % 2 ? "XYZ-77-" + std::to_string(i) : "SO-12-" + std::to_string(i), 100 + i);
  for (const HistoryFilter& f : queries) EXPECT_EQ(indexed_query(**db, f, tuning), plain_query(**db, f)) << f.query;
  exec_sql(**db, "DELETE FROM records WHERE id % 3 = 0");
  for (const HistoryFilter& f : queries) EXPECT_EQ(indexed_query(**db, f, tuning), plain_query(**db, f)) << f.query;
  EXPECT_FALSE(indexed_query(**db, queries[0], tuning).empty());
}

TEST_F(OrderIndexTest, LongQueriesAreAnsweredFromTheIndex) {
  auto db = open_history_db(dir_);
  ASSERT_TRUE(insert_record(**db, NewRecord{"SO-1234", "/c", time_of(1), 1, 0.5, "scanner", ""}));
  // With the index emptied behind its back, a query the index serves finds
  // nothing, while a short one still reads the table itself.
  exec_sql(**db, "DELETE FROM records_order_trigram");
  EXPECT_TRUE(indexed_query(**db, {"1234", "", ""}).empty());
  EXPECT_EQ(indexed_query(**db, {"12", "", ""}).size(), 1u);
  EXPECT_EQ(indexed_query(**db, {"1_3", "", ""}).size(), 1u);
  // Without the index (a SQLite that cannot make it), every query scans.
  exec_sql(**db, "DROP TABLE records_order_trigram");
  exec_sql(**db, "DROP TRIGGER records_order_trigram_filed");
  EXPECT_EQ(indexed_query(**db, {"1234", "", ""}).size(), 1u);
  // A short one reads only the blocks that hold its pieces: with those
  // emptied behind its back it finds nothing, and without them it scans.
  exec_sql(**db, "DELETE FROM records_gram_blocks WHERE gram <> 'x'");
  EXPECT_TRUE(indexed_query(**db, {"12", "", ""}).empty());
  EXPECT_TRUE(indexed_query(**db, {"1_3", "", ""}).empty());
  ASSERT_TRUE(drop_gram_blocks(**db));
  EXPECT_EQ(indexed_query(**db, {"12", "", ""}).size(), 1u);
}

// Order numbers longer than the pieces are split for, and pieces taken in
// by the triggers whoever files or renames a row: the short texts find
// exactly what the plain LIKE finds.
TEST_F(OrderIndexTest, ShortTextsFindTheRowsOfEveryBlockThatMayHoldThem) {
  auto db = open_history_db(dir_);
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(*has_gram_blocks(**db));
  exec_sql(**db, "BEGIN");
  for (int i = 0; i < 5000; ++i) {
    ASSERT_TRUE(insert_record(**db, NewRecord{"SO-" + std::to_string(100000 + i), "/c", time_of(i), 1, 0.5, "k", ""}));
  }
  exec_sql(**db, "COMMIT");
  const std::string longest(256, 'x');
  const std::string longer(300, 'x');
  ASSERT_TRUE(insert_record(**db, NewRecord{longest + "Q7", "/c", time_of(5001), 1, 0.5, "k", ""}));
  ASSERT_TRUE(insert_record(**db, NewRecord{longer + "Z9", "/c", time_of(5002), 1, 0.5, "k", ""}));
  exec_sql(**db, "UPDATE records SET order_no = 'so-#' || id WHERE id IN (7, 2222)");
  exec_sql(**db, "UPDATE records SET id = 9000 WHERE id = 3000");
  exec_sql(**db,
           "INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, scan_method) "
           "VALUES ('OLD-wK', '/c', '2024-05-02T00:00:00+07:00', 1, 0.5, 'k')");
  for (const char* q : {"q7", "Q_", "x%7", "z9", "Z", "9", "-#", "#2", "o-#", "wk", "W", "s_-1%9", "k", "-1", "77",
                        "x_Q", "O_-", "_#_"}) {
    const HistoryFilter f{q, "", ""};
    const auto plain = plain_query(**db, f);
    EXPECT_EQ(indexed_query(**db, f), plain) << q;
    EXPECT_EQ(indexed_query(**db, {q, "2024-05-02", "2024-05-03"}), plain_query(**db, {q, "2024-05-02", "2024-05-03"}))
        << q;
  }
  EXPECT_FALSE(indexed_query(**db, {"Z9", "", ""}).empty());
  EXPECT_FALSE(indexed_query(**db, {"wk", "", ""}).empty());
}

}  // namespace
}  // namespace velkor::testing
