#include "history/stats/stats_counters.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/concat.h"
#include "history/history_db.h"
#include "history/preparation/preparation_marks.h"
#include "history/sqlite_statement.h"

namespace velkor {
namespace {

// A row's size in whole millionths of a megabyte (sizes are stored to one
// decimal; sums of these stay exact however rows come and go).
std::string micro_mb(std::string_view row) {
  return concat({"CAST(round(", row, ".file_size_mb * 1000000) AS INTEGER)"});
}

// The tables, under their own names or, while they are being filled from
// the rows already there, with the suffix "_partial": per local day, per
// packer name, per local day and hour (the Dashboard's hours of today) and
// per local day and packer name (its packers of today and of the week).
std::vector<std::string> table_statements(std::string_view suffix) {
  constexpr std::string_view kSums =
      "records INTEGER NOT NULL, duration_sec INTEGER NOT NULL, size_micro_mb INTEGER NOT NULL";
  return {
      concat(
          {"CREATE TABLE IF NOT EXISTS records_by_day", suffix, " (day TEXT PRIMARY KEY, ", kSums, ") WITHOUT ROWID"}),
      concat({"CREATE TABLE IF NOT EXISTS records_by_packer", suffix, " (operator TEXT PRIMARY KEY, ", kSums,
              ") WITHOUT ROWID"}),
      concat({"CREATE TABLE IF NOT EXISTS records_by_hour", suffix, " (day TEXT NOT NULL, hour TEXT NOT NULL, ", kSums,
              ", PRIMARY KEY (day, hour)) WITHOUT ROWID"}),
      concat({"CREATE TABLE IF NOT EXISTS records_by_packer_day", suffix,
              " (day TEXT NOT NULL, operator TEXT NOT NULL, ", kSums, ", PRIMARY KEY (day, operator)) WITHOUT ROWID"}),
  };
}

constexpr std::string_view kPartial = "_partial";

// The groups a row counts in: its local day, its packer name as stored, its
// local day and hour, its local day and packer name.
struct Grouping {
  const char* table;
  const char* key;         // the key's columns
  const char* key_of_row;  // their values, with the row's name in place of each %
};
constexpr Grouping kGroupings[] = {
    {"records_by_day", "day", "substr(%.started_at, 1, 10)"},
    {"records_by_packer", "operator", "%.operator"},
    {"records_by_hour", "day, hour", "substr(%.started_at, 1, 10), substr(%.started_at, 12, 2)"},
    {"records_by_packer_day", "day, operator", "substr(%.started_at, 1, 10), %.operator"},
};

std::string key_of(const Grouping& g, std::string_view row) {
  std::string key = g.key_of_row;
  for (auto at = key.find('%'); at != std::string::npos; at = key.find('%', at + row.size())) key.replace(at, 1, row);
  return key;
}

constexpr std::string_view kAddToGroup =
    ") DO UPDATE SET records = records + 1, duration_sec = duration_sec + excluded.duration_sec, "
    "size_micro_mb = size_micro_mb + excluded.size_micro_mb; ";

std::string count_row(std::string_view row, std::string_view suffix = {}) {
  std::string sql;
  for (const Grouping& g : kGroupings) {
    sql += concat({"INSERT INTO ", g.table, suffix, " VALUES (", key_of(g, row), ", 1, ", row, ".duration_sec, ",
                   micro_mb(row), ") ON CONFLICT (", g.key, kAddToGroup});
  }
  return sql;
}

// A group leaves its table with its last row, so the tables hold exactly
// the groups that `records` has.
std::string uncount_row(std::string_view row, std::string_view suffix = {}) {
  std::string sql;
  for (const Grouping& g : kGroupings) {
    const std::string where = concat({" WHERE (", g.key, ") = (", key_of(g, row), ")"});
    sql += concat({"UPDATE ", g.table, suffix, " SET records = records - 1, duration_sec = duration_sec - ", row,
                   ".duration_sec, size_micro_mb = size_micro_mb - ", micro_mb(row), where, "; "});
    sql += concat({"DELETE FROM ", g.table, suffix, where, " AND records <= 0; "});
  }
  return sql;
}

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

constexpr const char* kPartialTriggerNames[] = {"records_counted_partial", "records_uncounted_partial",
                                                "records_recounted_partial_old", "records_recounted_partial_new"};

// While the counts are being filled, their triggers count only the rows
// they hold already; the steps bring in the others.
std::vector<std::string> partial_trigger_statements() {
  const std::string taken_new = taken_in(kStatsCountersPiece, "NEW.id");
  const std::string taken_old = taken_in(kStatsCountersPiece, "OLD.id");
  constexpr std::string_view kChanged = " AFTER UPDATE OF started_at, operator, duration_sec, file_size_mb ON records";
  return {
      concat({"CREATE TRIGGER IF NOT EXISTS ", kPartialTriggerNames[0], " AFTER INSERT ON records WHEN ", taken_new,
              " BEGIN ", count_row("NEW", kPartial), "END"}),
      concat({"CREATE TRIGGER IF NOT EXISTS ", kPartialTriggerNames[1], " AFTER DELETE ON records WHEN ", taken_old,
              " BEGIN ", uncount_row("OLD", kPartial), "END"}),
      concat({"CREATE TRIGGER IF NOT EXISTS ", kPartialTriggerNames[2], kChanged, " WHEN ", taken_old, " BEGIN ",
              uncount_row("OLD", kPartial), "END"}),
      concat({"CREATE TRIGGER IF NOT EXISTS ", kPartialTriggerNames[3], kChanged, " WHEN ", taken_new, " BEGIN ",
              count_row("NEW", kPartial), "END"}),
  };
}

Status run_all(HistoryDb& db, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    if (auto done = exec(db, sql); !done) return done;
  }
  return success();
}

// The finished counts, their triggers, and whether they agree with the
// table's row count (a file whose triggers were lost does not, nor one whose
// triggers an older version made, which keep fewer counts). The row count
// is read from the smallest index, a few milliseconds at a million rows.
Result<bool> counts_in_step(HistoryDb& db) {
  std::string sql =
      "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name IN "
      "('records_counted', 'records_uncounted', 'records_recounted')";
  for (const Grouping& g : kGroupings) sql += concat({" AND sql LIKE '%", g.table, " %'"});
  sql += ") = 3";
  for (const Grouping& g : kGroupings) {
    sql += concat({" AND (SELECT COUNT(*) FROM records) = (SELECT COALESCE(SUM(records), 0) FROM ", g.table, ")"});
  }
  auto in_step = query_single_int(db, sql);
  if (!in_step) return in_step.failure();
  return *in_step != 0;
}

// How many tables of the counts are there, under their own names or with
// `suffix`.
Result<std::size_t> tables_present(HistoryDb& db, std::string_view suffix) {
  std::size_t present = 0;
  for (const Grouping& g : kGroupings) {
    auto exists = table_exists(db, concat({g.table, suffix}));
    if (!exists) return exists.failure();
    present += *exists ? 1 : 0;
  }
  return present;
}

Result<bool> all_tables_exist(HistoryDb& db, std::string_view suffix) {
  auto present = tables_present(db, suffix);
  if (!present) return present.failure();
  return *present == std::size(kGroupings);
}

Status drop_finished_counts(HistoryDb& db) {
  for (const char* sql : {"DROP TRIGGER IF EXISTS records_counted", "DROP TRIGGER IF EXISTS records_uncounted",
                          "DROP TRIGGER IF EXISTS records_recounted"}) {
    if (auto done = exec(db, sql); !done) return done;
  }
  for (const Grouping& g : kGroupings) {
    if (auto done = exec(db, concat({"DROP TABLE IF EXISTS ", g.table})); !done) return done;
  }
  return success();
}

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

Result<bool> stats_counters_ready(HistoryDb& db) { return all_tables_exist(db, ""); }

Status begin_stats_counters(HistoryDb& db) {
  auto ready = stats_counters_ready(db);
  if (!ready) return ready.failure();
  auto partial = tables_present(db, kPartial);
  if (!partial) return partial.failure();
  if (*ready) {
    auto in_step = counts_in_step(db);
    if (!in_step) return in_step.failure();
    if (*in_step) return *partial > 0 ? drop_stats_counters_build(db) : success();
  }
  // Out of step, or fewer counts that an older version keeps: counted anew,
  // in steps like new counts.
  if (auto dropped = drop_finished_counts(db); !dropped) return dropped;
  auto mark = read_preparation_mark(db, kStatsCountersPiece);
  if (!mark) return mark.failure();
  if (*partial == std::size(kGroupings) && *mark) return run_all(db, partial_trigger_statements());
  if (auto dropped = drop_stats_counters_build(db); !dropped) return dropped;
  if (auto made = run_all(db, table_statements(kPartial)); !made) return made;
  auto newest = newest_record_id(db);
  if (!newest) return newest.failure();
  if (auto marked = set_preparation_mark(db, kStatsCountersPiece, {0, *newest}); !marked) return marked;
  return run_all(db, partial_trigger_statements());
}

Status fill_stats_counters(HistoryDb& db, std::int64_t after, std::int64_t up_to) {
  for (const Grouping& g : kGroupings) {
    constexpr std::string_view kAddUp =
        ") DO UPDATE SET records = records + excluded.records, duration_sec = duration_sec + excluded.duration_sec, "
        "size_micro_mb = size_micro_mb + excluded.size_micro_mb";
    const std::string key = key_of(g, "records");
    const std::string sql =
        concat({"INSERT INTO ", g.table, kPartial, " SELECT ", key, ", COUNT(*), COALESCE(SUM(duration_sec), 0), SUM(",
                micro_mb("records"), ") FROM records WHERE id > ?1 AND id <= ?2 GROUP BY ", key, " ON CONFLICT (",
                g.key, kAddUp});
    if (auto done = exec(db, sql, after, up_to); !done) return done;
  }
  return success();
}

Status finish_stats_counters(HistoryDb& db) {
  auto ready = stats_counters_ready(db);
  if (!ready) return ready.failure();
  // Counted meanwhile by a program that counts in one go.
  if (*ready) return drop_stats_counters_build(db);
  // Fewer counts that an older version finished meanwhile give way.
  if (auto dropped = drop_finished_counts(db); !dropped) return dropped;
  for (const char* name : kPartialTriggerNames) {
    if (auto dropped = exec(db, concat({"DROP TRIGGER IF EXISTS ", name})); !dropped) return dropped;
  }
  for (const Grouping& g : kGroupings) {
    if (auto renamed = exec(db, concat({"ALTER TABLE ", g.table, kPartial, " RENAME TO ", g.table})); !renamed) {
      return renamed;
    }
  }
  if (auto made = run_all(db, trigger_statements()); !made) return made;
  return remove_preparation_mark(db, kStatsCountersPiece);
}

Status drop_stats_counters_build(HistoryDb& db) {
  for (const char* name : kPartialTriggerNames) {
    if (auto dropped = exec(db, concat({"DROP TRIGGER IF EXISTS ", name})); !dropped) return dropped;
  }
  for (const Grouping& g : kGroupings) {
    if (auto dropped = exec(db, concat({"DROP TABLE IF EXISTS ", g.table, kPartial})); !dropped) return dropped;
  }
  return forget_preparation_mark(db, kStatsCountersPiece);
}

Status empty_stats_counters(HistoryDb& db) {
  for (const Grouping& g : kGroupings) {
    auto exists = table_exists(db, g.table);
    if (!exists) return exists.failure();
    if (!*exists) continue;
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
  auto st = Statement::prepare(
      db, "SELECT day, records, duration_sec, size_micro_mb FROM records_by_day ORDER BY day DESC LIMIT ?1");
  if (!st) return st.failure();
  if (auto b = st->bind(limit); !b) return b.failure();
  return read_groups(*st);
}

Result<std::int64_t> counted_day_records(HistoryDb& db, const std::string& day) {
  auto row = query_row<std::int64_t>(db, "SELECT records FROM records_by_day WHERE day = ?1", day);
  if (!row) return row.failure();
  return *row ? std::get<0>(**row) : 0;
}

Result<std::vector<CountedGroup>> counted_days_between(HistoryDb& db, const std::string& first,
                                                       const std::string& last) {
  auto st = Statement::prepare(db,
                               "SELECT day, records, duration_sec, size_micro_mb FROM records_by_day "
                               "WHERE day >= ?1 AND day <= ?2 ORDER BY day");
  if (!st) return st.failure();
  if (auto b = st->bind(first, last); !b) return b.failure();
  return read_groups(*st);
}

Result<std::vector<CountedGroup>> counted_hours(HistoryDb& db, const std::string& day) {
  auto st = Statement::prepare(
      db, "SELECT hour, records, duration_sec, size_micro_mb FROM records_by_hour WHERE day = ?1 ORDER BY hour");
  if (!st) return st.failure();
  if (auto b = st->bind(day); !b) return b.failure();
  return read_groups(*st);
}

Result<std::vector<CountedGroup>> counted_packers_between(HistoryDb& db, const std::string& first,
                                                          const std::string& last) {
  auto st = Statement::prepare(db,
                               "SELECT operator, SUM(records), SUM(duration_sec), SUM(size_micro_mb) "
                               "FROM records_by_packer_day WHERE day >= ?1 AND day <= ?2 GROUP BY operator");
  if (!st) return st.failure();
  if (auto b = st->bind(first, last); !b) return b.failure();
  return read_groups(*st);
}

}  // namespace velkor
