#include "shared_history/schema/server_chart_counts.h"

#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/concat.h"

namespace velkor {
namespace {

// One kind of chart count: its table, its key columns (the local day and
// one more), and their values from a row of `shared_records`.
struct ChartCounted {
  const char* table;
  const char* keys;
  const char* second_key;
  const char* values;
};
constexpr ChartCounted kChartCounted[] = {
    {"shared_counts_hour", "local_day, hour", "hour", "local_day, substr(started_at, 12, 2)"},
    {"shared_counts_packer_day", "local_day, operator", "operator", "local_day, operator"},
};

constexpr const char* kChartTables[] = {
    "CREATE TABLE IF NOT EXISTS shared_counts_hour (local_day text COLLATE \"C\" NOT NULL, "
    "hour text COLLATE \"C\" NOT NULL, records bigint NOT NULL, PRIMARY KEY (local_day, hour))",
    "CREATE TABLE IF NOT EXISTS shared_counts_packer_day (local_day text COLLATE \"C\" NOT NULL, "
    "operator text COLLATE \"C\" NOT NULL, records bigint NOT NULL, PRIMARY KEY (local_day, operator))",
};

// The statements that add the rows of the transition table `rows` to the
// chart counts, or take them away. Groups are locked in key order and the
// tables always in the same order, so two stations' transactions never wait
// on each other in a circle; a group leaves with its last row.
std::string chart_count_change(std::string_view rows, bool add) {
  std::string sql;
  for (const ChartCounted& c : kChartCounted) {
    const std::string groups =
        concat({"SELECT ", c.values, ", COUNT(*) FROM ", rows, " GROUP BY ", c.values, " ORDER BY ", c.values});
    if (add) {
      sql += concat({"INSERT INTO ", c.table, " AS c (", c.keys, ", records) ", groups, " ON CONFLICT (", c.keys,
                     ") DO UPDATE SET records = c.records + excluded.records;\n"});
      continue;
    }
    const std::string in_rows = concat({"(", c.keys, ") IN (SELECT ", c.values, " FROM ", rows, ")"});
    sql += concat({"PERFORM 1 FROM ", c.table, " WHERE ", in_rows, " ORDER BY ", c.keys, " FOR UPDATE;\n"});
    sql += concat({"UPDATE ", c.table, " c SET records = c.records - g.n FROM (", groups,
                   ") g (day, second, n) WHERE c.local_day = g.day AND c.", c.second_key, " = g.second;\n"});
    sql += concat({"DELETE FROM ", c.table, " WHERE records <= 0 AND ", in_rows, ";\n"});
  }
  return sql;
}

constexpr std::string_view kFunctionNames[] = {"velkor_chart_count_filed", "velkor_chart_count_removed",
                                               "velkor_chart_count_changed", "velkor_chart_count_truncated"};

std::vector<std::string> chart_count_statements() {
  const std::string bodies[] = {
      chart_count_change("filed", true),
      chart_count_change("removed", false),
      chart_count_change("removed", false) + chart_count_change("filed", true),
      "DELETE FROM shared_counts_hour;\nDELETE FROM shared_counts_packer_day;\n",
  };
  std::vector<std::string> statements;
  for (std::size_t i = 0; i < std::size(kFunctionNames); ++i) {
    // With their owner's rights: a station's role files rows without any
    // right on the count tables themselves.
    constexpr std::string_view kHead =
        "() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $body$\nBEGIN\n";
    statements.push_back(
        concat({"CREATE OR REPLACE FUNCTION ", kFunctionNames[i], kHead, bodies[i], "RETURN NULL;\nEND\n$body$"}));
    statements.push_back(concat({"REVOKE EXECUTE ON FUNCTION ", kFunctionNames[i], "() FROM PUBLIC"}));
  }
  const char* const triggers[] = {
      "CREATE OR REPLACE TRIGGER shared_records_chart_counted AFTER INSERT ON shared_records "
      "REFERENCING NEW TABLE AS filed FOR EACH STATEMENT EXECUTE FUNCTION velkor_chart_count_filed()",
      "CREATE OR REPLACE TRIGGER shared_records_chart_uncounted AFTER DELETE ON shared_records "
      "REFERENCING OLD TABLE AS removed FOR EACH STATEMENT EXECUTE FUNCTION velkor_chart_count_removed()",
      "CREATE OR REPLACE TRIGGER shared_records_chart_recounted AFTER UPDATE ON shared_records "
      "REFERENCING OLD TABLE AS removed NEW TABLE AS filed FOR EACH STATEMENT "
      "EXECUTE FUNCTION velkor_chart_count_changed()",
      "CREATE OR REPLACE TRIGGER shared_records_chart_truncated AFTER TRUNCATE ON shared_records "
      "FOR EACH STATEMENT EXECUTE FUNCTION velkor_chart_count_truncated()",
  };
  statements.insert(statements.end(), std::begin(triggers), std::end(triggers));
  return statements;
}

constexpr const char* kChartRefill[] = {
    "DELETE FROM shared_counts_hour",
    "DELETE FROM shared_counts_packer_day",
    ("INSERT INTO shared_counts_hour SELECT local_day, substr(started_at, 12, 2), COUNT(*) FROM shared_records "
     "GROUP BY 1, 2"),
    "INSERT INTO shared_counts_packer_day SELECT local_day, operator, COUNT(*) FROM shared_records GROUP BY 1, 2",
};

constexpr const char* kChartTriggersPresent =
    "SELECT (SELECT COUNT(*) FROM pg_trigger WHERE tgrelid = 'shared_records'::regclass AND tgname IN "
    "('shared_records_chart_counted', 'shared_records_chart_uncounted', 'shared_records_chart_recounted', "
    "'shared_records_chart_truncated')) = 4";

Result<bool> chart_counts_present(PgConnection& server) {
  auto found = server.exec(kChartTriggersPresent);
  if (!found) return found.failure();
  return found->text(0, 0) == "t";
}

Status create_chart_counts_in_transaction(PgConnection& server) {
  if (auto locked = server.exec("SELECT pg_advisory_xact_lock(7407125)"); !locked) return locked.failure();
  auto present = chart_counts_present(server);  // another station may have made them meanwhile
  if (!present) return present.failure();
  if (*present) return success();
  // No row may arrive between the counting and the triggers taking over.
  if (auto locked = server.exec("LOCK TABLE shared_records IN SHARE ROW EXCLUSIVE MODE"); !locked) {
    return locked.failure();
  }
  std::vector<std::string> statements(std::begin(kChartTables), std::end(kChartTables));
  statements.insert(statements.end(), std::begin(kChartRefill), std::end(kChartRefill));
  for (std::string& sql : chart_count_statements()) statements.push_back(std::move(sql));
  for (const std::string& sql : statements) {
    if (auto done = server.exec(sql); !done) return done.failure();
  }
  // The station roles made before these tables read them as they read the
  // figures' counts.
  auto grants = server.exec(
      "SELECT format('GRANT SELECT ON shared_counts_hour, shared_counts_packer_day TO %I', grantee) "
      "FROM information_schema.role_table_grants WHERE table_name = 'shared_counts_day' "
      "AND privilege_type = 'SELECT' AND grantee NOT IN (current_user, 'PUBLIC')");
  if (!grants) return grants.failure();
  for (int i = 0; i < grants->rows(); ++i) {
    if (auto granted = server.exec(grants->text(i, 0)); !granted) return granted.failure();
  }
  return success();
}

Result<std::vector<ChartCount>> chart_rows(PgConnection& server, const char* sql, const std::vector<PgParam>& params) {
  auto result = server.exec(sql, params);
  if (!result) return result.failure();
  std::vector<ChartCount> rows;
  rows.reserve(static_cast<std::size_t>(result->rows()));
  for (int i = 0; i < result->rows(); ++i) rows.push_back(ChartCount{result->text(i, 0), result->integer(i, 1)});
  return rows;
}

}  // namespace

Status ensure_server_chart_counts(PgConnection& server) {
  auto present = chart_counts_present(server);
  if (!present) return present.failure();
  if (*present) return success();
  if (auto begun = server.exec("BEGIN"); !begun) return begun.failure();
  Status made = create_chart_counts_in_transaction(server);
  if (!made) {
    (void)server.exec("ROLLBACK");
    return made;
  }
  if (auto done = server.exec("COMMIT"); !done) return done.failure();
  return success();
}

Result<std::optional<DashboardCharts>> collect_server_charts(PgConnection& server, const std::string& today) {
  const std::string first_day = local_day_before(today, kChartDays - 1);
  const std::string first_packer_day = local_day_before(today, kChartPackerDays - 1);
  if (first_day.empty()) return std::optional<DashboardCharts>{};
  // A role may lack the right to read them (made by an administrator
  // before they existed): the figures go on without charts.
  auto present = server.exec(
      "SELECT COALESCE(has_table_privilege(to_regclass('shared_counts_day'), 'SELECT') AND "
      "has_table_privilege(to_regclass('shared_counts_hour'), 'SELECT') AND "
      "has_table_privilege(to_regclass('shared_counts_packer_day'), 'SELECT'), false)");
  if (!present) return present.failure();
  if (present->text(0, 0) != "t") return std::optional<DashboardCharts>{};
  DashboardCharts c;
  c.today = today;
  auto days = chart_rows(server,
                         "SELECT local_day, records FROM shared_counts_day WHERE local_day BETWEEN $1 AND $2 "
                         "ORDER BY local_day",
                         {first_day, today});
  if (!days) return days.failure();
  c.days = std::move(*days);
  auto hours =
      chart_rows(server, "SELECT hour, records FROM shared_counts_hour WHERE local_day = $1 ORDER BY hour", {today});
  if (!hours) return hours.failure();
  c.hours = std::move(*hours);
  constexpr const char* kPackers =
      "SELECT operator, SUM(records) FROM shared_counts_packer_day WHERE local_day BETWEEN $1 AND $2 "
      "GROUP BY operator";
  auto packers_today = chart_rows(server, kPackers, {today, today});
  if (!packers_today) return packers_today.failure();
  c.packers_today = packer_chart(std::move(*packers_today));
  auto packers_week = chart_rows(server, kPackers, {first_packer_day, today});
  if (!packers_week) return packers_week.failure();
  c.packers_7_days = packer_chart(std::move(*packers_week));
  return std::optional<DashboardCharts>(std::move(c));
}

}  // namespace velkor
