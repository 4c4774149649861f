#include "shared_history/schema/server_safety.h"

#include "base/concat.h"

namespace velkor {
namespace {

// Longer than any station writes: order numbers, names and methods are
// typed or scanned, paths are a file system's, dates are SQLite's texts.
constexpr const char* kLongText = "4096";
constexpr const char* kLongPath = "32768";
// A clip's seconds and megabytes: a year, and a petabyte.
constexpr const char* kMostSeconds = "31622400";
constexpr const char* kMostMegabytes = "1e9";

struct Limit {
  const char* table;
  const char* name;
  std::string check;
};

std::string shorter(const char* column, const char* most) { return concat({"length(", column, ") <= ", most}); }

const std::vector<Limit>& limits() {
  static const std::vector<Limit> kLimits = {
      {"shared_records", "velkor_sizes",
       concat({"duration_sec BETWEEN 0 AND ", kMostSeconds, " AND file_size_mb BETWEEN 0 AND ", kMostMegabytes,
               " AND COALESCE(bad_picture_sec, 0) BETWEEN 0 AND ", kMostSeconds})},
      {"shared_records", "velkor_names",
       concat({shorter("station_id", "200"), " AND ", shorter("station_name", kLongText), " AND ",
               shorter("order_no", kLongText), " AND ", shorter("scan_method", kLongText), " AND ",
               shorter("operator", kLongText)})},
      {"shared_records", "velkor_paths",
       concat({shorter("file_path", kLongPath), " AND length(COALESCE(archive_path, '')) <= ", kLongPath})},
      {"shared_records", "velkor_times",
       concat({shorter("started_at", "64"), " AND length(COALESCE(utc_date, '')) <= 10 AND ",
               shorter("local_day", "10"), " AND length(COALESCE(stamped_at, '')) <= 64 AND ",
               "length(COALESCE(clip_sha256, '')) <= 64"})},
      {"shared_stations", "velkor_report",
       concat({"queued BETWEEN 0 AND 1000000000000 AND ", shorter("station_id", "200"), " AND ",
               shorter("station_name", kLongText)})},
  };
  return kLimits;
}

// Binds an unbound id to the login that first writes a row under it, before
// the row policies look (they run after the BEFORE triggers). With its
// owner's rights, so a station role needs no right on the binding table; it
// judges the login (session_user), which no SET ROLE changes.
constexpr const char* kBindFunction =
    "CREATE OR REPLACE FUNCTION velkor_bind_station() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
    "SET search_path = public, pg_temp AS $body$\n"
    "BEGIN\n"
    "INSERT INTO velkor_station_roles (station_id, role_name) VALUES (NEW.station_id, session_user) "
    "ON CONFLICT (station_id) DO NOTHING;\n"
    "RETURN NEW;\n"
    "END\n"
    "$body$";

// Whether an id is bound to the login: reads only, with the caller's rights
// (every role may read the bindings). Volatile, so it sees the binding the
// trigger has just made in the same statement.
constexpr const char* kOwnIdCheckFunction =
    "CREATE OR REPLACE FUNCTION velkor_station_is_mine(id text) RETURNS boolean LANGUAGE plpgsql VOLATILE "
    "SECURITY INVOKER SET search_path = public, pg_temp AS $body$\n"
    "BEGIN\n"
    "RETURN EXISTS (SELECT 1 FROM velkor_station_roles WHERE station_id = id AND role_name = session_user);\n"
    "END\n"
    "$body$";

// Counts that a row of a size no station writes already spoilt (NaN, or
// infinite, once summed) are counted again from the rows that hold the
// limits.
constexpr const char* kMendSpoiltSizes =
    "DO $do$BEGIN\n"
    "IF to_regclass('shared_counts_day') IS NOT NULL THEN\n"
    "UPDATE shared_counts_day c SET size_mb = COALESCE((SELECT SUM(r.file_size_mb::numeric) FROM shared_records r "
    "WHERE r.local_day = c.local_day AND r.file_size_mb BETWEEN 0 AND 1e9), 0) "
    "WHERE c.size_mb IN ('NaN', 'Infinity', '-Infinity');\n"
    "END IF;\n"
    "IF to_regclass('shared_counts_packer') IS NOT NULL THEN\n"
    "UPDATE shared_counts_packer c SET size_mb = COALESCE((SELECT SUM(r.file_size_mb::numeric) FROM shared_records r "
    "WHERE r.operator = c.operator AND r.file_size_mb BETWEEN 0 AND 1e9), 0) "
    "WHERE c.size_mb IN ('NaN', 'Infinity', '-Infinity');\n"
    "END IF;\n"
    "END$do$";

}  // namespace

const char* const kRevokeDefinerRights =
    "DO $do$DECLARE f regprocedure; BEGIN FOR f IN SELECT p.oid::regprocedure FROM pg_proc p "
    "WHERE p.prosecdef AND p.proname LIKE 'velkor\\_%' AND pg_has_role(p.proowner, 'USAGE') LOOP "
    "EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f); END LOOP; END$do$";

const std::vector<std::string>& server_safety_schema() {
  static const std::vector<std::string> kStatements = [] {
    std::vector<std::string> out = {kBindFunction, kOwnIdCheckFunction};
    for (const char* table : {"shared_records", "shared_stations"}) {
      out.push_back(concat({"CREATE OR REPLACE TRIGGER velkor_bound BEFORE INSERT ON ", table,
                            " FOR EACH ROW EXECUTE FUNCTION velkor_bind_station()"}));
    }
    for (const Limit& limit : limits()) {
      out.push_back(concat({"ALTER TABLE ", limit.table, " DROP CONSTRAINT IF EXISTS ", limit.name}));
      out.push_back(concat(
          {"ALTER TABLE ", limit.table, " ADD CONSTRAINT ", limit.name, " CHECK (", limit.check, ") NOT VALID"}));
    }
    out.emplace_back(kMendSpoiltSizes);
    out.emplace_back(kRevokeDefinerRights);
    return out;
  }();
  return kStatements;
}

const std::vector<std::string>& validate_server_limits() {
  static const std::vector<std::string> kStatements = [] {
    std::vector<std::string> out;
    for (const Limit& limit : limits()) {
      out.push_back(concat({"ALTER TABLE ", limit.table, " VALIDATE CONSTRAINT ", limit.name}));
    }
    return out;
  }();
  return kStatements;
}

}  // namespace velkor
