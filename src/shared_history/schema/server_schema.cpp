#include "shared_history/schema/server_schema.h"

#include <algorithm>
#include <string>
#include <vector>

#include "shared_history/schema/server_chart_counts.h"
#include "shared_history/schema/server_read_aids.h"
#include "shared_history/schema/server_safety.h"
#include "shared_history/schema/station_roles.h"

namespace velkor {
namespace {

// Each step brings the schema from its index to the next version. Texts are
// compared byte for byte (COLLATE "C") so ordering and grouping match SQLite.
const std::vector<std::vector<std::string>> kSchemaSteps = {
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
    // What the station knows of each clip: its SHA-256 at filing, whether it
    // was recovered after an interruption, and where its archived copy lies
    // (relative to the archive folder). NULL where a station of the previous
    // version filed the row, which names only the first version's columns.
    {
        "ALTER TABLE shared_records ADD COLUMN IF NOT EXISTS clip_sha256 text, "
        "ADD COLUMN IF NOT EXISTS recovered boolean, ADD COLUMN IF NOT EXISTS archive_path text",
    },
    // The time of each clip's RFC 3161 time-stamp token (RFC 3339, UTC),
    // set once the station has the token; NULL until then and for rows of
    // stations that do not stamp.
    {
        "ALTER TABLE shared_records ADD COLUMN IF NOT EXISTS stamped_at text",
    },
    station_roles_schema(),
    // Whether the recording camera went away during the recording, and the
    // seconds of black or frozen picture. NULL where an older station filed
    // the row.
    {
        "ALTER TABLE shared_records ADD COLUMN IF NOT EXISTS cut_short boolean, "
        "ADD COLUMN IF NOT EXISTS bad_picture_sec bigint",
    },
    server_safety_schema(),
};

Status exec_all(PgConnection& server, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    if (auto done = server.exec(sql); !done) return done.failure();
  }
  return success();
}

// The value limits that the rows already there hold are validated; the
// others stay checked for new rows only.
Status validate_limits(PgConnection& server) {
  for (const std::string& sql : validate_server_limits()) {
    if (auto saved = server.exec("SAVEPOINT velkor_limit"); !saved) return saved.failure();
    const bool held = server.exec(sql).ok();
    if (auto back = server.exec(held ? "RELEASE SAVEPOINT velkor_limit" : "ROLLBACK TO SAVEPOINT velkor_limit"); !back)
      return back.failure();
  }
  return success();
}

// Brings the schema up to `wanted` (never down). Answers the version the
// server is at afterwards.
Result<int> upgrade_in_transaction(PgConnection& server, int wanted) {
  if (auto locked = server.exec("SELECT pg_advisory_xact_lock(7407125)"); !locked) return locked.failure();
  if (auto made = server.exec("CREATE TABLE IF NOT EXISTS velkor_schema (version integer NOT NULL)"); !made) {
    return made.failure();
  }
  auto current = server_schema_version(server);
  if (!current) return current;
  for (int step = *current; step < wanted; ++step) {
    if (auto done = exec_all(server, kSchemaSteps[static_cast<std::size_t>(step)]); !done) return done.failure();
  }
  if (*current < kServerSafetyVersion && wanted >= kServerSafetyVersion) {
    if (auto validated = validate_limits(server); !validated) return validated.failure();
  }
  if (*current < wanted) {
    if (auto cleared = server.exec("DELETE FROM velkor_schema"); !cleared) return cleared.failure();
    auto set = server.exec("INSERT INTO velkor_schema (version) VALUES ($1::integer)", {std::to_string(wanted)});
    if (!set) return set.failure();
    return wanted;
  }
  return *current;
}

}  // namespace

Result<int> server_schema_version(PgConnection& server) {
  auto version = server.exec("SELECT COALESCE(MAX(version), 0) FROM velkor_schema");
  if (!version) return version.failure();
  return static_cast<int>(version->integer(0, 0));
}

Result<int> ensure_server_schema_version(PgConnection& server, int wanted) {
  wanted = std::clamp(wanted, 1, kServerSchemaVersion);
  // Most connections find the schema up to date: they take no lock, which
  // another login could hold as long as it likes.
  if (auto have = server_schema_version(server); have && *have >= wanted) {
    (void)ensure_server_read_aids(server);
    return *have;
  }
  if (auto begun = server.exec("BEGIN"); !begun) return begun.failure();
  auto upgraded = upgrade_in_transaction(server, wanted);
  if (!upgraded) {
    // The upgrade's own failure is the one to report; the server also drops
    // the transaction when the connection goes.
    (void)server.exec("ROLLBACK");
    // A role that may file rows but not alter the table (the shop upgrades
    // the server later) goes on at the version the server has.
    if (auto have = server_schema_version(server); have && *have >= 1) return *have;
    return upgraded;
  }
  if (auto done = server.exec("COMMIT"); !done) return done.failure();
  // The search index and the counts only speed up reading: a station whose
  // role may not create them still files its rows.
  (void)ensure_server_read_aids(server);
  (void)ensure_server_chart_counts(server);
  return upgraded;
}

Status ensure_server_schema(PgConnection& server) {
  auto version = ensure_server_schema_version(server, kServerSchemaVersion);
  if (!version) return version.failure();
  return success();
}

}  // namespace velkor
