#include "shared_history/server_history.h"

#include <algorithm>

#include "recordings/evidence_csv.h"
#include "shared_history/server_read_aids.h"

namespace velkor {
namespace {

// Each step brings the schema from its index to the next version. Texts are
// compared byte for byte (COLLATE "C") so ordering and grouping match SQLite.
const std::vector<std::vector<const char*>> kSchemaSteps = {
    {
        "CREATE TABLE shared_records ("
        "station_id text NOT NULL, "
        "local_id bigint NOT NULL, "
        "station_name text NOT NULL, "
        "order_no text COLLATE \"C\" NOT NULL, "
        "file_path text NOT NULL, "
        "started_at text COLLATE \"C\" NOT NULL, "
        "duration_sec bigint NOT NULL, "
        "file_size_mb double precision NOT NULL, "
        "scan_method text NOT NULL, "
        "operator text COLLATE \"C\" NOT NULL DEFAULT '', "
        "utc_date text COLLATE \"C\", "
        "local_day text COLLATE \"C\" NOT NULL, "
        "PRIMARY KEY (station_id, local_id))",
        "CREATE INDEX shared_records_started_at ON shared_records (started_at)",
        "CREATE INDEX shared_records_local_day ON shared_records (local_day, duration_sec, file_size_mb)",
        "CREATE INDEX shared_records_packer ON shared_records "
        "((COALESCE(NULLIF(operator, ''), 'ไม่ระบุ')), operator, duration_sec, file_size_mb)",
    },
};

Status exec_all(PgConnection& server, const std::vector<const char*>& statements) {
  for (const char* sql : statements) {
    if (auto done = server.exec(sql); !done) return done.failure();
  }
  return success();
}

Status upgrade_in_transaction(PgConnection& server) {
  if (auto locked = server.exec("SELECT pg_advisory_xact_lock(7407125)"); !locked) return locked.failure();
  if (auto made = server.exec("CREATE TABLE IF NOT EXISTS velkor_schema (version integer NOT NULL)"); !made) {
    return made.failure();
  }
  auto version = server.exec("SELECT COALESCE(MAX(version), 0) FROM velkor_schema");
  if (!version) return version.failure();
  const auto current = static_cast<std::size_t>(version->integer(0, 0));
  for (std::size_t step = current; step < kSchemaSteps.size(); ++step) {
    if (auto done = exec_all(server, kSchemaSteps[step]); !done) return done;
  }
  if (current < kSchemaSteps.size()) {
    if (auto cleared = server.exec("DELETE FROM velkor_schema"); !cleared) return cleared.failure();
    auto set =
        server.exec("INSERT INTO velkor_schema (version) VALUES ($1::integer)", {std::to_string(kSchemaSteps.size())});
    if (!set) return set.failure();
  }
  return success();
}

}  // namespace

Status ensure_server_schema(PgConnection& server) {
  if (auto begun = server.exec("BEGIN"); !begun) return begun.failure();
  Status upgraded = upgrade_in_transaction(server);
  if (!upgraded) {
    // The upgrade's own failure is the one to report; the server also drops
    // the transaction when the connection goes.
    (void)server.exec("ROLLBACK");
    return upgraded;
  }
  if (auto done = server.exec("COMMIT"); !done) return done.failure();
  return ensure_server_read_aids(server);
}

Status push_rows(PgConnection& server, const std::string& station_id, const std::string& station_name,
                 const std::vector<PushedRow>& rows) {
  if (rows.empty()) return success();
  std::string sql =
      "INSERT INTO shared_records (station_id, local_id, station_name, order_no, file_path, started_at, "
      "duration_sec, file_size_mb, scan_method, operator, utc_date, local_day) VALUES ";
  std::vector<PgParam> params = {station_id, station_name};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto n = [&](int k) { return "$" + std::to_string(params.size() + static_cast<std::size_t>(k)); };
    sql += i ? ", (" : "(";
    sql += "$1, " + n(1) + "::bigint, $2, " + n(2) + ", " + n(3) + ", " + n(4) + ", " + n(5) + "::bigint, " + n(6) +
           "::double precision, " + n(7) + ", " + n(8) + ", " + n(9) + ", " + n(10) + ")";
    const Record& r = rows[i].record;
    params.emplace_back(std::to_string(r.id));
    params.emplace_back(r.order_no);
    params.emplace_back(r.file_path);
    params.emplace_back(r.started_at);
    params.emplace_back(std::to_string(r.duration_sec));
    params.emplace_back(bare_number(r.file_size_mb));
    params.emplace_back(r.scan_method);
    params.emplace_back(r.operator_name);
    params.emplace_back(rows[i].utc_date);
    params.emplace_back(rows[i].local_day);
  }
  sql += " ON CONFLICT (station_id, local_id) DO NOTHING";
  auto done = server.exec(sql, params);
  if (!done) return done.failure();
  return success();
}

Status remove_rows(PgConnection& server, const std::string& station_id, const std::vector<std::int64_t>& local_ids) {
  if (local_ids.empty()) return success();
  std::string ids = "{";
  for (std::size_t i = 0; i < local_ids.size(); ++i) ids += (i ? "," : "") + std::to_string(local_ids[i]);
  ids += "}";
  auto done = server.exec("DELETE FROM shared_records WHERE station_id = $1 AND local_id = ANY($2::bigint[])",
                          {station_id, ids});
  if (!done) return done.failure();
  return success();
}

Result<SharedRecords> query_server_records(PgConnection& server, const ServerFilter& filter) {
  std::string sql =
      "SELECT local_id, order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, operator, "
      "station_name\nFROM shared_records WHERE true";
  std::vector<PgParam> params;
  auto param = [&](PgParam value) {
    params.push_back(std::move(value));
    return "$" + std::to_string(params.size());
  };
  if (!filter.query.empty()) {
    // SQLite's LIKE: ASCII letters fold case (lower() under the C collation
    // folds those only), nothing escapes % and _.
    sql += " AND lower(order_no) LIKE lower(" + param("%" + filter.query + "%") + "::text COLLATE \"C\") ESCAPE ''";
  }
  if (filter.utc_from) sql += " AND utc_date >= " + param(*filter.utc_from);
  if (filter.utc_to) sql += " AND utc_date <= " + param(*filter.utc_to);
  // As locally: with a text filter, walking the time index would visit every
  // row in time order; a scan and a sort of the matches is far cheaper.
  sql += filter.query.empty() ? " ORDER BY started_at DESC LIMIT 1000" : " ORDER BY started_at || '' DESC LIMIT 1000";
  auto result = server.exec(sql, params);
  if (!result) return result.failure();
  SharedRecords out;
  for (int i = 0; i < result->rows(); ++i) {
    out.records.push_back(Record{{result->text(i, 1), result->text(i, 2), result->text(i, 3), result->integer(i, 4),
                                  result->real(i, 5), result->text(i, 6), result->text(i, 7)},
                                 result->integer(i, 0)});
    out.stations.push_back(result->text(i, 8));
  }
  return out;
}

Result<DashboardStats> collect_server_stats(PgConnection& server, const std::string& today) {
  // One snapshot for all the figures, as the local figures share one lock.
  if (auto begun = server.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); !begun) return begun.failure();
  auto stats = collect_counted_server_stats(server, today);
  // Ends a read-only snapshot: the figures are read already, and a failure
  // here leaves nothing half-written to report.
  (void)server.exec(stats ? "COMMIT" : "ROLLBACK");
  return stats;
}

Result<std::int64_t> server_row_count(PgConnection& server) {
  auto count = server.exec("SELECT COUNT(*) FROM shared_records");
  if (!count) return count.failure();
  return count->integer(0, 0);
}

}  // namespace velkor
