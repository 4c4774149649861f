/*
 * Builds and reads the helper structures on the shared PostgreSQL server that spare the search and
 * the dashboard a scan of the rows. Setup looks at the catalog first and, if something is missing,
 * looks again under the schema lock before making it in one transaction. C++ code generates the
 * trigger bodies from one table list, so adding and removing rows use the same groups and sums.
 * Once the triggers exist, the count tables change with shared_records, and the collecting
 * functions read totals from them instead of summing the rows. Station reports go to a table of
 * their own and are joined to the counts only when read.
 */
#include "shared_history/schema/server_read_aids.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "base/concat.h"
#include "shared_history/schema/server_safety.h"

namespace velkor {
namespace {

// The schema upgrade in server_schema.cpp writes the same number out in its own lock statement.
// The two must stay equal, or an upgrade and this setup could run at the same time.
constexpr const char* kSchemaLockKey = "7407125";  // the one every schema change takes

// Counts per local day, per packer name as stored and per station and day.
// Sizes are summed as numeric, exact however rows come and go.
constexpr const char* kCountTables[] = {
    "CREATE TABLE IF NOT EXISTS shared_counts_day ("
    "local_day text COLLATE \"C\" PRIMARY KEY, records bigint NOT NULL, duration_sec bigint NOT NULL, "
    "size_mb numeric NOT NULL)",
    "CREATE TABLE IF NOT EXISTS shared_counts_packer ("
    "operator text COLLATE \"C\" PRIMARY KEY, records bigint NOT NULL, duration_sec bigint NOT NULL, "
    "size_mb numeric NOT NULL)",
    "CREATE TABLE IF NOT EXISTS shared_counts_station_day ("
    "station_id text NOT NULL, local_day text COLLATE \"C\" NOT NULL, records bigint NOT NULL, "
    "PRIMARY KEY (station_id, local_day))",
    kStationsTableStatement,
};

// One kind of count: its table, the columns that name a group, and whether
// it sums seconds and megabytes besides the rows.
struct Counted {
  // The names here are spliced into SQL as they stand. The keys must be the table's whole primary
  // key, because the generated upsert names them as its conflict target.
  const char* table;
  std::vector<std::string> keys;
  // False for a table that has no duration_sec and size_mb columns; the generated statements then
  // leave both out.
  bool sums;
};
// The order of this list is the order in which the generated statements visit the tables. A new
// count table needs an entry here, and also its own CREATE, its refill and its line in the
// truncate function.
const std::vector<Counted>& counted() {
  static const std::vector<Counted> kCounted = {
      {"shared_counts_day", {"local_day"}, true},
      {"shared_counts_packer", {"operator"}, true},
      {"shared_counts_station_day", {"station_id", "local_day"}, false},
  };
  return kCounted;
}

// An empty result marks the first name, so the separator goes only between names: station_id and
// local_day with ", " give "station_id, local_day".
std::string joined(const std::vector<std::string>& names, std::string_view prefix, std::string_view separator) {
  std::string out;
  for (const std::string& name : names) out += concat({out.empty() ? "" : separator, prefix, name});
  return out;
}

// The statements that add the rows of the transition table `rows` to the
// counts, or take them away. Each table's groups are locked in key order,
// and the tables always in the same order, so two stations' transactions
// never wait on each other in a circle. A group leaves with its last row.
std::string count_change(std::string_view rows, bool add) {
  std::string sql;
  for (const Counted& c : counted()) {
    const std::string keys = joined(c.keys, "", ", ");
    const std::string_view table = c.table;
    // Each size is cast before summing, and in the same way when a row is added and when it is
    // removed, so the amount taken away equals the amount once put in.
    const std::string_view sums =
        c.sums ? ", SUM(duration_sec) AS duration_sec, SUM(file_size_mb::numeric) AS size_mb" : "";
    // One line per group, even when a statement touches many of its rows. The upsert depends on
    // this, since PostgreSQL refuses to update the same row twice in one ON CONFLICT statement.
    const std::string groups =
        concat({"SELECT ", keys, ", COUNT(*) AS records", sums, " FROM ", rows, " GROUP BY ", keys});
    if (add) {
      // A new group is inserted with its sums, an existing one has them added: a day at 5 records
      // that receives 2 more ends at 7.
      sql += concat({"INSERT INTO ", table, " AS c ", groups, " ORDER BY ", keys, " ON CONFLICT (", keys,
                     ") DO UPDATE SET records = c.records + excluded.records"});
      if (c.sums) {
        sql += ", duration_sec = c.duration_sec + excluded.duration_sec, size_mb = c.size_mb + excluded.size_mb";
      }
      sql += ";\n";
      continue;
    }
    // Limits the locking and the deletion to the groups touched by this change, for example
    // (station_id, local_day) IN (SELECT station_id, local_day FROM removed).
    const std::string in_rows = concat({"(", keys, ") IN (SELECT ", keys, " FROM ", rows, ")"});
    // UPDATE has no ORDER BY of its own, so this separate statement takes the row locks in key
    // order before anything is changed.
    sql += concat({"PERFORM 1 FROM ", table, " WHERE ", in_rows, " ORDER BY ", keys, " FOR UPDATE;\n"});
    sql += concat({"UPDATE ", table, " c SET records = c.records - g.records"});
    if (c.sums) sql += ", duration_sec = c.duration_sec - g.duration_sec, size_mb = c.size_mb - g.size_mb";
    std::string match;
    // For two keys this gives c.station_id = g.station_id AND c.local_day = g.local_day. With part
    // of the key missing, one group's sums would be taken from other groups too.
    for (const std::string& key : c.keys) match += concat({match.empty() ? "" : " AND ", "c.", key, " = g.", key});
    sql += concat({" FROM (", groups, ") g WHERE ", match, ";\n"});
    // Must follow the UPDATE: a group of 3 records that loses 3 stands at 0 only then. Groups left
    // at zero would still count as packers and as days on the dashboard.
    sql += concat({"DELETE FROM ", table, " WHERE records <= 0 AND ", in_rows, ";\n"});
  }
  return sql;
}

// The counts are kept with their owner's rights: a station's role may file
// rows without any right on the count tables themselves.
std::string trigger_function(std::string_view name, std::string_view body) {
  // Naming pg_temp last keeps a caller's temporary table from standing in for a count table while
  // the function runs with its owner's rights.
  constexpr std::string_view kHead =
      "() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $body$\nBEGIN\n";
  // PostgreSQL ignores what an AFTER trigger returns, so NULL will do. The body must end its last
  // statement with a semicolon, because RETURN is appended directly.
  return concat({"CREATE OR REPLACE FUNCTION ", name, kHead, body, "RETURN NULL;\nEND\n$body$"});
}

// When a change of `shared_records` runs which function, with which rows.
constexpr const char* kCountTriggers[] = {
    "CREATE OR REPLACE TRIGGER shared_records_counted AFTER INSERT ON shared_records "
    "REFERENCING NEW TABLE AS filed FOR EACH STATEMENT EXECUTE FUNCTION velkor_count_filed()",
    "CREATE OR REPLACE TRIGGER shared_records_uncounted AFTER DELETE ON shared_records "
    "REFERENCING OLD TABLE AS removed FOR EACH STATEMENT EXECUTE FUNCTION velkor_count_removed()",
    "CREATE OR REPLACE TRIGGER shared_records_recounted AFTER UPDATE ON shared_records "
    "REFERENCING OLD TABLE AS removed NEW TABLE AS filed FOR EACH STATEMENT EXECUTE FUNCTION velkor_count_changed()",
    "CREATE OR REPLACE TRIGGER shared_records_truncated AFTER TRUNCATE ON shared_records "
    "FOR EACH STATEMENT EXECUTE FUNCTION velkor_count_truncated()",
};

// The names filed and removed must match the transition tables declared in kCountTriggers. An
// update takes the old rows away and then adds the new ones: if one clip in a day of 5 goes from
// 10 to 12 seconds, the day passes through 4 records back to 5 and gains 2 seconds.
std::vector<std::string> count_statements() {
  std::vector<std::string> statements = {
      trigger_function("velkor_count_filed", count_change("filed", true)),
      trigger_function("velkor_count_removed", count_change("removed", false)),
      trigger_function("velkor_count_changed", count_change("removed", false) + count_change("filed", true)),
      trigger_function("velkor_count_truncated",
                       "DELETE FROM shared_counts_day;\nDELETE FROM shared_counts_packer;\n"
                       "DELETE FROM shared_counts_station_day;\n"),
  };
  // The triggers come last because CREATE TRIGGER needs its function to exist.
  statements.insert(statements.end(), std::begin(kCountTriggers), std::end(kCountTriggers));
  return statements;
}

// Emptying the tables first lets the refill run over leftovers of an earlier setup without key
// conflicts. The INSERTs name no columns, so each SELECT must follow the column order in
// kCountTables.
constexpr const char* kRefill[] = {
    "DELETE FROM shared_counts_day",
    "DELETE FROM shared_counts_packer",
    "DELETE FROM shared_counts_station_day",
    "INSERT INTO shared_counts_day SELECT local_day, COUNT(*), COALESCE(SUM(duration_sec), 0), "
    "COALESCE(SUM(file_size_mb::numeric), 0) FROM shared_records GROUP BY local_day",
    "INSERT INTO shared_counts_packer SELECT operator, COUNT(*), COALESCE(SUM(duration_sec), 0), "
    "COALESCE(SUM(file_size_mb::numeric), 0) FROM shared_records GROUP BY operator",
    "INSERT INTO shared_counts_station_day SELECT station_id, local_day, COUNT(*) FROM shared_records "
    "GROUP BY station_id, local_day",
};

// Must equal both the number of kCountTriggers and the number of names listed in present().
// Otherwise the counts would look missing at each check and be rebuilt each time.
constexpr int kTriggerCount = 4;

// The characters and the pairs of characters next to each other in an
// order number (already folded to lower case), for the texts without three
// characters in a row that the trigram index cannot narrow; the index over
// them is exact for @>.
constexpr const char* kGramsFunction =
    "CREATE OR REPLACE FUNCTION velkor_order_grams(t text) RETURNS text[] LANGUAGE sql IMMUTABLE STRICT "
    "PARALLEL SAFE AS $$SELECT ARRAY(SELECT DISTINCT substr(t, i, n) FROM generate_series(1, length(t)) i, "
    "(VALUES (1), (2)) k(n) WHERE i + n - 1 <= length(t))$$";
// The function must exist first and be IMMUTABLE to be allowed in an index. For AB1 the index
// holds a, b, 1, ab and b1. A query has to use this same expression for the index to serve it.
constexpr const char* kGramsIndex =
    "CREATE INDEX IF NOT EXISTS shared_records_order_grams ON shared_records "
    "USING gin (velkor_order_grams(lower(order_no)))";

// What the catalog shows at one moment; an answer from before the lock may be out of date once the
// lock is held.
struct ReadAids {
  bool trigram_index = false;
  bool grams_index = false;
  bool counts = false;  // every count trigger
};
// to_regclass answers NULL for a missing index, but the ::regclass cast raises an error, so this
// fails if shared_records does not exist yet. Three of the four triggers count as none, which
// leads to a full refill.
Result<ReadAids> present(PgConnection& server) {
  auto found = server.exec(
      "SELECT to_regclass('shared_records_order_trgm') IS NOT NULL, "
      "to_regclass('shared_records_order_grams') IS NOT NULL, "
      "(SELECT COUNT(*) FROM pg_trigger WHERE tgrelid = 'shared_records'::regclass AND tgname IN "
      "('shared_records_counted', 'shared_records_uncounted', 'shared_records_recounted', "
      "'shared_records_truncated'))");
  if (!found) return found.failure();
  return ReadAids{found->text(0, 0) == "t", found->text(0, 1) == "t", found->integer(0, 2) == kTriggerCount};
}

// Stops at the first failure and undoes nothing; the caller rolls back.
Status exec_each(PgConnection& server, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    if (auto done = server.exec(sql); !done) return done.failure();
  }
  return success();
}

// Needs an open transaction: the savepoints and LOCK TABLE work only inside one, and the advisory
// lock is held until it ends.
Status create_in_transaction(PgConnection& server) {
  if (auto locked = server.exec(std::string("SELECT pg_advisory_xact_lock(") + kSchemaLockKey + ")"); !locked) {
    return locked.failure();
  }
  auto now = present(server);  // another station may have made them meanwhile
  if (!now) return now.failure();
  // Each index under a savepoint of its own: without the right to make it
  // the search goes on without it.
  const auto optional_aid = [&](const std::vector<std::string>& statements) -> Status {
    if (auto saved = server.exec("SAVEPOINT read_aid"); !saved) return saved.failure();
    // The outcome only picks the next statement and is not returned. A failed statement leaves a
    // PostgreSQL transaction refusing further work until it goes back to the savepoint, so without
    // this the counts below could not be made.
    const Status made = exec_each(server, statements);
    if (auto back = server.exec(made ? "RELEASE SAVEPOINT read_aid" : "ROLLBACK TO SAVEPOINT read_aid"); !back) {
      return back.failure();
    }
    return success();
  };
  // Extension and index share one savepoint, so if the index fails, an extension just created goes
  // too.
  if (!now->trigram_index) {
    // The extension needs the right to create it (a trusted one since
    // PostgreSQL 13).
    if (auto made = optional_aid({"CREATE EXTENSION IF NOT EXISTS pg_trgm",
                                  "CREATE INDEX IF NOT EXISTS shared_records_order_trgm ON shared_records "
                                  "USING gin (lower(order_no) gin_trgm_ops)"});
        !made) {
      return made;
    }
  }
  if (!now->grams_index) {
    if (auto made = optional_aid({kGramsFunction, kGramsIndex}); !made) return made;
  }
  // With the four triggers in place the counts are already being kept, so the table lock and the
  // refill are spared.
  if (now->counts) return success();
  // No row may arrive between the counting and the triggers taking over.
  if (auto locked = server.exec("LOCK TABLE shared_records IN SHARE ROW EXCLUSIVE MODE"); !locked) {
    return locked.failure();
  }
  // The lock just taken holds back writers but lets plain reads go on. The tables come first
  // because the refill and the trigger functions write to them.
  for (const char* sql : kCountTables) {
    if (auto done = server.exec(sql); !done) return done.failure();
  }
  for (const char* sql : kRefill) {
    if (auto done = server.exec(sql); !done) return done.failure();
  }
  // PostgreSQL lets PUBLIC execute a new function by default, so the revoke below belongs in the
  // same transaction.
  if (auto made = exec_each(server, count_statements()); !made) return made;
  // The triggers run them; no login may call them itself.
  if (auto revoked = server.exec(kRevokeDefinerRights); !revoked) return revoked.failure();
  // Each station's newest row, for the Dashboard's table of stations.
  auto indexed = server.exec(
      "CREATE INDEX IF NOT EXISTS shared_records_station_started_at ON shared_records (station_id, started_at)");
  // This index has no savepoint: if it fails, the caller rolls back the counts and the other
  // indexes made in this run as well.
  if (!indexed) return indexed.failure();
  return success();
}

// The query must yield four columns in this order: a label, the records, the seconds and the
// megabytes. No rows give an empty list, not a failure.
Result<std::vector<StatsRow>> stats_rows(PgConnection& server, const std::string& sql,
                                         const std::vector<PgParam>& params = {}) {
  auto result = server.exec(sql, params);
  if (!result) return result.failure();
  std::vector<StatsRow> rows;
  rows.reserve(static_cast<std::size_t>(result->rows()));
  for (int i = 0; i < result->rows(); ++i) {
    rows.push_back(StatsRow{result->text(i, 0), result->integer(i, 1), result->integer(i, 2), result->real(i, 3)});
  }
  return rows;
}

}  // namespace

// Call it with no transaction open, since its COMMIT or ROLLBACK would end the caller's. The first
// look takes no lock; as long as an optional index cannot be made, each call goes on to the locked
// part and tries again.
Status ensure_server_read_aids(PgConnection& server) {
  auto now = present(server);
  if (!now) return now.failure();
  if (now->trigram_index && now->grams_index && now->counts) return success();
  if (auto begun = server.exec("BEGIN"); !begun) return begun.failure();
  Status made = create_in_transaction(server);
  // The result of the rollback is dropped so that the failure which caused it is the one reported.
  if (!made) {
    (void)server.exec("ROLLBACK");
    return made;
  }
  if (auto done = server.exec("COMMIT"); !done) return done.failure();
  return success();
}

// The totals come from the packer table, where each record belongs to exactly one group, the empty
// name included. It has one row per name, so counting the rows with a non-empty name gives the
// number of different packers.
Result<DashboardStats> collect_counted_server_stats(PgConnection& server, const std::string& today) {
  DashboardStats s;
  auto totals = server.exec(
      "SELECT COALESCE(SUM(records), 0), COALESCE(SUM(duration_sec), 0), COALESCE(SUM(size_mb), 0), "
      "COUNT(*) FILTER (WHERE operator <> '') FROM shared_counts_packer");
  if (!totals) return totals.failure();
  s.total_records = totals->integer(0, 0);
  s.total_duration_sec = totals->integer(0, 1);
  s.total_size_mb = round_to_tenth(totals->real(0, 2));
  s.unique_operators = totals->integer(0, 3);
  // Whole seconds, rounded down: 100 seconds over 3 records give 33. The test avoids a division by
  // zero on an empty history.
  s.avg_duration_sec = s.total_records > 0 ? s.total_duration_sec / s.total_records : 0;
  // The SUM always yields one row, so a day without records reads as 0 and not as an empty result.
  auto today_count =
      server.exec("SELECT COALESCE(SUM(records), 0) FROM shared_counts_day WHERE local_day = $1", {today});
  if (!today_count) return today_count.failure();
  s.today_records = today_count->integer(0, 0);
  // Empty names are shown under a label, and a packer stored under that very label is merged with
  // them, hence the second grouping. Equal record counts are ordered by name, which keeps the cut
  // at ten steady.
  auto by_operator = stats_rows(server,
                                "SELECT COALESCE(NULLIF(operator, ''), 'ไม่ระบุ'), SUM(records), SUM(duration_sec), "
                                "SUM(size_mb)\n"
                                "FROM shared_counts_packer\n"
                                "GROUP BY COALESCE(NULLIF(operator, ''), 'ไม่ระบุ')\n"
                                "ORDER BY SUM(records) DESC, 1 ASC\n"
                                "LIMIT 10");
  if (!by_operator) return by_operator.failure();
  s.by_operator = std::move(*by_operator);
  // These are the last seven days that have records, not seven calendar days; a day without any is
  // skipped.
  auto by_day = stats_rows(server,
                           "SELECT local_day, records, duration_sec, size_mb FROM shared_counts_day "
                           "ORDER BY local_day DESC LIMIT 7");
  if (!by_day) return by_day.failure();
  s.by_day = std::move(*by_day);
  // The query needs newest first for its LIMIT, while the result runs oldest first: days 09 down
  // to 03 become 03 up to 09.
  std::reverse(s.by_day.begin(), s.by_day.end());
  return s;
}

// Keeps one row per station, each report replacing the last. The time is the server's now(), so a
// station's wrong clock does not affect it.
Status report_station(PgConnection& server, const std::string& station_id, const std::string& station_name,
                      std::int64_t queued) {
  auto done = server.exec(
      "INSERT INTO shared_stations (station_id, station_name, queued, reported_at) "
      "VALUES ($1, $2, $3::bigint, now()) ON CONFLICT (station_id) DO UPDATE SET "
      "station_name = excluded.station_name, queued = excluded.queued, reported_at = excluded.reported_at",
      {station_id, station_name, std::to_string(queued)});
  if (!done) return done.failure();
  return success();
}

// Expects today as YYYY-MM-DD, the form of local_day: the first seven characters select the month,
// so 2024-05-17 selects 2024-05. A station with no rows this month has no line in month, and
// COALESCE turns that into zeros.
Result<std::vector<StationFigures>> collect_station_figures(PgConnection& server, const std::string& today) {
  // Every station that has rows or has reported; its last clip from the
  // (station, time) index, its name from its report or else its last row.
  auto found = server.exec(
      "WITH ids AS (SELECT station_id FROM shared_counts_station_day UNION SELECT station_id FROM shared_stations), "
      "month AS (SELECT station_id, SUM(records) AS month, SUM(records) FILTER (WHERE local_day = $1) AS today "
      "FROM shared_counts_station_day WHERE left(local_day, 7) = left($1, 7) GROUP BY station_id) "
      "SELECT ids.station_id, COALESCE(s.station_name, last.station_name, ''), COALESCE(m.today, 0), "
      "COALESCE(m.month, 0), COALESCE(last.started_at, ''), s.queued, "
      "COALESCE(to_char(s.reported_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), '') "
      "FROM ids LEFT JOIN shared_stations s ON s.station_id = ids.station_id "
      "LEFT JOIN month m ON m.station_id = ids.station_id "
      "LEFT JOIN LATERAL (SELECT r.started_at, r.station_name FROM shared_records r "
      "WHERE r.station_id = ids.station_id ORDER BY r.started_at DESC LIMIT 1) last ON true "
      "ORDER BY 2, 1",
      {today});
  if (!found) return found.failure();
  std::vector<StationFigures> out;
  for (int i = 0; i < found->rows(); ++i) {
    StationFigures f;
    f.station_id = found->text(i, 0);
    f.station_name = found->text(i, 1);
    f.today_records = found->integer(i, 2);
    f.month_records = found->integer(i, 3);
    f.last_started_at = found->text(i, 4);
    // Without a report the join gives NULL; leaving the field unset keeps that apart from a
    // reported queue of 0.
    if (!found->is_null(i, 5)) f.queued = found->integer(i, 5);
    f.reported_at = found->text(i, 6);
    out.push_back(std::move(f));
  }
  return out;
}

// ordered_json keeps the keys in the order they are set here. The station's id is left out, so two
// stations of the same name differ only in their figures.
nlohmann::ordered_json station_figures_to_json(const std::vector<StationFigures>& stations) {
  // Made an array from the start, so that no stations give [] and not null.
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const StationFigures& f : stations) {
    nlohmann::ordered_json j;
    j["station"] = f.station_name;
    j["today_records"] = f.today_records;
    j["month_records"] = f.month_records;
    j["last_started_at"] = f.last_started_at;
    j["queued"] = f.queued ? nlohmann::ordered_json(*f.queued) : nlohmann::ordered_json(nullptr);
    j["reported_at"] = f.reported_at;
    rows.push_back(std::move(j));
  }
  return rows;
}

}  // namespace velkor
