// The SQLite helpers: transactions that roll back unless committed, one
// statement run again after a reset, and refusals in SQLite's own words.
#include <gtest/gtest.h>

#include <functional>

#include "history/sqlite_statement.h"
#include "test_support.h"

namespace velkor::testing {
namespace {

// Each test starts with a history database in a new temporary directory, to which SetUp adds a
// small table t. The tests write to t through the helpers, then judge the result by its row count
// or by the returned error text. A failed assertion in SetUp keeps the test body from running, so
// the bodies use db_ unchecked.
class SqliteStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_history_db(make_temp_dir("statement"));
    ASSERT_TRUE(opened) << opened.error();
    db_ = std::move(*opened);
    ASSERT_TRUE(exec(*db_, "CREATE TABLE t (n INTEGER, s TEXT)"));
  }
  // A failed count is reported here and comes back as -1, which no real count can equal.
  std::int64_t rows() {
    auto n = query_single_int(*db_, "SELECT COUNT(*) FROM t");
    EXPECT_TRUE(n) << n.error();
    return n ? *n : -1;
  }
  std::unique_ptr<HistoryDb> db_;
};

TEST_F(SqliteStatementTest, TransactionKeepsOnlyWhatItCommits) {
  // The uncommitted pass comes first: tx leaves scope at the end of it and its insert is undone,
  // so the count is 0 + 1 = 1.
  for (const bool commit : {false, true}) {
    auto tx = Transaction::begin(*db_);
    ASSERT_TRUE(tx) << tx.error();
    ASSERT_TRUE(exec(*db_, "INSERT INTO t VALUES (?1, ?2)", 1, "one"));
    if (commit) {
      ASSERT_TRUE(tx->commit());
    }
  }
  EXPECT_EQ(rows(), 1);
}

TEST_F(SqliteStatementTest, ResetRunsTheStatementAgainWithNothingBound) {
  auto insert = Statement::prepare(*db_, "INSERT INTO t VALUES (?1, ?2)");
  ASSERT_TRUE(insert) << insert.error();
  for (std::int64_t n : {1, 2, 3}) {
    ASSERT_TRUE(insert->bind(n, "x"));
    ASSERT_TRUE(insert->exec());
    ASSERT_TRUE(insert->reset());
  }
  ASSERT_TRUE(insert->exec());  // nothing bound: NULLs
  auto nulls = query_single_int(*db_, "SELECT COUNT(*) FROM t WHERE n IS NULL AND s IS NULL");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(*nulls, 1);
  // Three bound rows plus the one of NULLs.
  EXPECT_EQ(rows(), 4);
}

TEST_F(SqliteStatementTest, FailuresInSqlitesWords) {
  // The text case needs a row to read, and n = 1 leaves the lookup of n = 2 empty.
  ASSERT_TRUE(exec(*db_, "INSERT INTO t VALUES (1, 'one')"));
  struct Case {
    const char* name;
    std::function<std::string()> failure;
    const char* message;
  };
  const Case cases[] = {
      {"unknown table", [&] { return Statement::prepare(*db_, "SELECT * FROM nowhere").error(); },
       "no such table: nowhere"},
      {"one value too many", [&] { return exec(*db_, "DELETE FROM t WHERE n = ?1", 1, 2).error(); },
       "column index out of range"},
      {"text read as an integer",
       [&] { return query_row<std::int64_t, std::int64_t>(*db_, "SELECT n, s FROM t").error(); },
       "Invalid column type Text at index: 1, expected Integer"},
      {"no row", [&] { return query_single_int(*db_, "SELECT n FROM t WHERE n = 2").error(); },
       "query returned no rows"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.failure(), c.message) << c.name;
  // The DELETE would have matched n = 1, so the surviving row shows that the surplus value stopped
  // it from running.
  EXPECT_EQ(rows(), 1);
}

}  // namespace
}  // namespace velkor::testing
