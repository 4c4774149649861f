/*
 * Keeps per-day and per-packer totals of `records` in two small tables, so that figures are read
 * from them without scanning the rows. The SQL is generated from one list of groupings, shared by
 * the triggers, the refill and the emptying, so the tables are treated alike. Creation makes the
 * tables, then the triggers, then compares row counts and refills on a mismatch, in one
 * transaction. From then on the triggers do the counting inside SQLite, and the reading functions
 * turn the stored groups into CountedGroup values.
 */
#include "history/stats_counters.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/concat.h"
#include "history/history_db.h"
#include "history/sqlite_statement.h"

namespace velkor {
namespace {

// A row's size in whole millionths of a megabyte (sizes are stored to one
// decimal; sums of these stay exact however rows come and go).
std::string micro_mb(std::string_view row) {
  // CAST drops the fraction, so without round a product landing just under a whole number would
  // lose a millionth. A size of 12.3 becomes 12300000.
  return concat({"CAST(round(", row, ".file_size_mb * 1000000) AS INTEGER)"});
}

// Rows are inserted by position, without column names, so the order key, records, duration, size
// must match count_row and refill_statements.
constexpr const char* kTables[] = {
    "CREATE TABLE IF NOT EXISTS records_by_day ("
    "day TEXT PRIMARY KEY, records INTEGER NOT NULL, duration_sec INTEGER NOT NULL, "
    "size_micro_mb INTEGER NOT NULL) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS records_by_packer ("
    "operator TEXT PRIMARY KEY, records INTEGER NOT NULL, duration_sec INTEGER NOT NULL, "
    "size_micro_mb INTEGER NOT NULL) WITHOUT ROWID",
};

// The groups a row counts in: its local day, and its packer name as stored.
struct Grouping {
  const char* table;
  // Must be unique in its table, because count_row names it as the ON CONFLICT target.
  const char* key;
  const char* key_of_row;  // with the row's name in place of the %
};
// A started_at of "2025-01-31T14:03:07+07:00" counts under "2025-01-31": the day is cut from the
// text as stored, with no time zone conversion. A new entry here needs its own table in kTables.
constexpr Grouping kGroupings[] = {
    {"records_by_day", "day", "substr(%.started_at, 1, 10)"},
    {"records_by_packer", "operator", "%.operator"},
};

// Only the first % is replaced, and there must be one: without it find answers npos and replace
// throws. With "NEW" the day key becomes "substr(NEW.started_at, 1, 10)".
std::string key_of(const Grouping& g, std::string_view row) {
  std::string key = g.key_of_row;
  key.replace(key.find('%'), 1, row);
  return key;
}

// The leading parenthesis closes the one count_row opens after ON CONFLICT. Plain column names
// mean the stored group and `excluded` the row being added: a group of 3 records and 90 seconds
// that gains a 30-second row becomes 4 and 120.
constexpr std::string_view kAddToGroup =
    ") DO UPDATE SET records = records + 1, duration_sec = duration_sec + excluded.duration_sec, "
    "size_micro_mb = size_micro_mb + excluded.size_micro_mb; ";

std::string count_row(std::string_view row) {
  std::string sql;
  for (const Grouping& g : kGroupings) {
    sql += concat({"INSERT INTO ", g.table, " VALUES (", key_of(g, row), ", 1, ", row, ".duration_sec, ", micro_mb(row),
                   ") ON CONFLICT (", g.key, kAddToGroup});
  }
  return sql;
}

// A group leaves its table with its last row, so the tables hold exactly
// the groups that `records` has.
std::string uncount_row(std::string_view row) {
  std::string sql;
  for (const Grouping& g : kGroupings) {
    const std::string where = concat({" WHERE ", g.key, " = ", key_of(g, row)});
    // The key is taken from the row's old values, so the group reduced is the one the row was
    // counted in.
    sql += concat({"UPDATE ", g.table, " SET records = records - 1, duration_sec = duration_sec - ", row,
                   ".duration_sec, size_micro_mb = size_micro_mb - ", micro_mb(row), where, "; "});
    // Has to follow the UPDATE, which brings the last row's group to 0. A group going from 2 to 1
    // stays.
    sql += concat({"DELETE FROM ", g.table, where, " AND records <= 0; "});
  }
  return sql;
}

// A changed row is taken out with its OLD values and counted again with its NEW ones, which also
// covers a move to another day or packer. Only updates naming the listed columns fire that
// trigger, so a column newly used in the figures must join the list. IF NOT EXISTS keeps a trigger
// already stored under the same name, even if its text here has changed.
std::vector<std::string> trigger_statements() {
  return {
      concat({"CREATE TRIGGER IF NOT EXISTS records_counted AFTER INSERT ON records BEGIN ", count_row("NEW"), "END"}),
      concat(
          {"CREATE TRIGGER IF NOT EXISTS records_uncounted AFTER DELETE ON records BEGIN ", uncount_row("OLD"), "END"}),
      concat({"CREATE TRIGGER IF NOT EXISTS records_recounted AFTER UPDATE OF started_at, operator, duration_sec, "
              "file_size_mb ON records BEGIN ",
              uncount_row("OLD"), count_row("NEW"), "END"}),
  };
}

std::vector<std::string> refill_statements() {
  std::vector<std::string> sql;
  // Old groups go first: the plain INSERT below has no conflict clause and would fail on a key
  // still present.
  for (const Grouping& g : kGroupings) sql.push_back(concat({"DELETE FROM ", g.table}));
  for (const Grouping& g : kGroupings) {
    const std::string key = key_of(g, "records");
    sql.push_back(concat({"INSERT INTO ", g.table, " SELECT ", key, ", COUNT(*), COALESCE(SUM(duration_sec), 0), SUM(",
                          micro_mb("records"), ") FROM records GROUP BY ", key}));
  }
  return sql;
}

Status create_in_transaction(HistoryDb& db) {
  for (const char* sql : kTables) {
    if (auto done = exec(db, sql); !done) return done;
  }
  for (const std::string& sql : trigger_statements()) {
    if (auto done = exec(db, sql); !done) return done;
  }
  // The row count is read from the smallest index, a few milliseconds at a
  // million rows; the tables are refilled when they are new (and the table
  // is not empty) or out of step.
  auto in_step = query_single_int(db,
                                  "SELECT (SELECT COUNT(*) FROM records) = "
                                  "(SELECT COALESCE(SUM(records), 0) FROM records_by_day) AND "
                                  "(SELECT COUNT(*) FROM records) = "
                                  "(SELECT COALESCE(SUM(records), 0) FROM records_by_packer)");
  if (!in_step) return in_step.failure();
  // An empty `records` compares 0 with 0 and needs no refill. With 500 rows and newly made tables,
  // 500 is compared with 0 and the refill runs.
  if (*in_step) return success();
  for (const std::string& sql : refill_statements()) {
    if (auto done = exec(db, sql); !done) return done;
  }
  return success();
}

// Reads columns by position, so each SELECT passed in must give key, records, duration and size in
// that order. A failing row discards the groups read so far.
Result<std::vector<CountedGroup>> read_groups(Statement& st) {
  std::vector<CountedGroup> groups;
  Status read = each_row(st, [&]() -> Status {
    auto row = st.columns<std::string, std::int64_t, std::int64_t, std::int64_t>();
    if (!row) return row.failure();
    auto& [key, records, duration, size] = *row;
    groups.push_back(CountedGroup{std::move(key), records, duration, size});
    return success();
  });
  if (!read) return read.failure();
  return groups;
}

}  // namespace

Status create_stats_counters(HistoryDb& db) {
  // IMMEDIATE takes the write lock at the start, so no other connection can change `records`
  // between the count comparison and the refill.
  auto transaction = Transaction::begin(db, "BEGIN IMMEDIATE");
  if (!transaction) return transaction.failure();
  if (Status created = create_in_transaction(db); !created) return created;
  return transaction->commit();
}

Status empty_stats_counters(HistoryDb& db) {
  // Delete triggers that fire later in the same transaction find no group to reduce and change
  // nothing.
  for (const Grouping& g : kGroupings) {
    if (auto done = exec(db, concat({"DELETE FROM ", g.table})); !done) return done;
  }
  return success();
}

Result<std::vector<CountedGroup>> counted_packers(HistoryDb& db) {
  auto st = Statement::prepare(db, "SELECT operator, records, duration_sec, size_micro_mb FROM records_by_packer");
  if (!st) return st.failure();
  return read_groups(*st);
}

Result<std::vector<CountedGroup>> counted_recent_days(HistoryDb& db, int limit) {
  // Days written year first sort as text in calendar order. `day` is the table's primary key, so
  // SQLite can walk it backwards and stop at the limit; a negative limit means no limit to SQLite.
  auto st = Statement::prepare(
      db, "SELECT day, records, duration_sec, size_micro_mb FROM records_by_day ORDER BY day DESC LIMIT ?1");
  if (!st) return st.failure();
  if (auto b = st->bind(limit); !b) return b.failure();
  return read_groups(*st);
}

Result<std::int64_t> counted_day_records(HistoryDb& db, const std::string& day) {
  auto row = query_row<std::int64_t>(db, "SELECT records FROM records_by_day WHERE day = ?1", day);
  if (!row) return row.failure();
  // A day without rows has no group at all, so a missing row is the normal answer for zero and not
  // a failure.
  return *row ? std::get<0>(**row) : 0;
}

}  // namespace velkor
