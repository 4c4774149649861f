#include "shared_history/schema/station_roles.h"

#include <sodium.h>

#include "base/concat.h"
#include "evidence/sodium_ready.h"
#include "shared_history/schema/server_read_aids.h"
#include "shared_history/server_history.h"

namespace velkor {
namespace {

// (Version 4; version 6 replaces it by server_safety.h's binding trigger and
// a read-only check.) Binds an unbound id to the login role that writes under it first, and
// answers whether the id is bound to that role. It runs with its owner's
// rights, so a station role needs no right on the binding table, and it
// judges the login (session_user), which no SET ROLE changes.
constexpr const char* kIsMineFunction =
    "CREATE OR REPLACE FUNCTION velkor_station_is_mine(id text) RETURNS boolean LANGUAGE plpgsql VOLATILE "
    "SECURITY DEFINER SET search_path = public, pg_temp AS $body$\n"
    "BEGIN\n"
    "IF EXISTS (SELECT 1 FROM velkor_station_roles WHERE station_id = id AND role_name = session_user) THEN\n"
    "RETURN true;\n"
    "END IF;\n"
    "INSERT INTO velkor_station_roles (station_id, role_name) VALUES (id, session_user) "
    "ON CONFLICT (station_id) DO NOTHING;\n"
    "RETURN EXISTS (SELECT 1 FROM velkor_station_roles WHERE station_id = id AND role_name = session_user);\n"
    "END\n"
    "$body$";

// Who may do what on one of the shared tables: everyone reads, writes go
// to the rows of the ids bound to the login. Made anew each time, so the
// step also mends a schema changed by hand.
std::vector<std::string> row_policies(const std::string& table) {
  const std::string mine = "velkor_station_is_mine(station_id)";
  std::vector<std::string> out = {"ALTER TABLE " + table + " ENABLE ROW LEVEL SECURITY"};
  const std::pair<const char*, std::string> policies[] = {
      {"velkor_read", "FOR SELECT USING (true)"},
      {"velkor_file", "FOR INSERT WITH CHECK (" + mine + ")"},
      {"velkor_change", "FOR UPDATE USING (" + mine + ") WITH CHECK (" + mine + ")"},
      {"velkor_remove", "FOR DELETE USING (" + mine + ")"},
  };
  for (const auto& [name, rule] : policies) {
    out.push_back(concat({"DROP POLICY IF EXISTS ", name, " ON ", table}));
    out.push_back(concat({"CREATE POLICY ", name, " ON ", table, " ", rule}));
  }
  return out;
}

// Tables that a station role reads and writes, or reads only.
constexpr const char* kWrittenTables = "shared_records, shared_stations";
constexpr const char* kReadTables[] = {"velkor_schema",           "velkor_station_roles",      "shared_counts_day",
                                       "shared_counts_packer",    "shared_counts_station_day", "shared_counts_hour",
                                       "shared_counts_packer_day"};

// Whether a role is, or is a member of (directly or not), a role with
// rights beyond a station's: a superuser, a role that may create roles or
// databases, replicate or bypass row security, a predefined pg_ role, this
// login, or the tables' owner (this login before there are tables).
constexpr const char* kMightyRoleQuery =
    "WITH owner AS (SELECT COALESCE((SELECT relowner FROM pg_class WHERE oid = to_regclass('shared_records')), "
    "(SELECT oid FROM pg_roles WHERE rolname = current_user)) AS oid) "
    "SELECT EXISTS (SELECT 1 FROM pg_roles m, owner WHERE pg_has_role(r.oid, m.oid, 'MEMBER') AND "
    "(m.rolsuper OR m.rolcreaterole OR m.rolcreatedb OR m.rolreplication OR m.rolbypassrls "
    "OR m.rolname LIKE 'pg\\_%' OR m.rolname = current_user OR m.oid = owner.oid)) "
    "FROM pg_roles r WHERE r.rolname = $1";

constexpr std::size_t kMaxRoleNameBytes = 63;
constexpr std::size_t kMadeUpPasswordLength = 24;

std::string made_up_password() {
  static constexpr char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string out;
  for (std::size_t i = 0; i < kMadeUpPasswordLength; ++i) {
    out += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
  }
  return out;
}

// A statement with identifiers and literals quoted by the server itself.
Status exec_formatted(PgConnection& admin, const std::string& format, const std::vector<PgParam>& params) {
  std::string args;
  for (std::size_t i = 0; i < params.size(); ++i) args += ", $" + std::to_string(i + 2) + "::text";
  std::vector<PgParam> all = {format};
  all.insert(all.end(), params.begin(), params.end());
  auto text = admin.exec("SELECT format($1::text" + args + ")", all);
  if (!text) return text.failure();
  auto done = admin.exec(text->text(0, 0));
  if (!done) return done.failure();
  return success();
}

}  // namespace

const std::vector<std::string>& station_roles_schema() {
  static constexpr const char* kRolesTableStatement =
      "CREATE TABLE IF NOT EXISTS velkor_station_roles (station_id text PRIMARY KEY, role_name text NOT NULL, "
      "bound_at timestamptz NOT NULL DEFAULT now())";
  static const std::vector<std::string> kStatements = [] {
    std::vector<std::string> out = {
        kStationsTableStatement,
        kRolesTableStatement,
        // Only its owner (and so the function above) writes it; every
        // station may see who holds which id.
        "ALTER TABLE velkor_station_roles ENABLE ROW LEVEL SECURITY",
        "DROP POLICY IF EXISTS velkor_read ON velkor_station_roles",
        "CREATE POLICY velkor_read ON velkor_station_roles FOR SELECT USING (true)",
        "GRANT SELECT ON velkor_station_roles TO PUBLIC",
        kIsMineFunction,
    };
    for (const char* table : {"shared_records", "shared_stations"}) {
      const auto policies = row_policies(table);
      out.insert(out.end(), policies.begin(), policies.end());
    }
    return out;
  }();
  return kStatements;
}

Result<bool> rows_protected(PgConnection& server, const std::string& station_id, int version) {
  if (version < kStationRolesVersion) return false;
  // Row-level security binds neither a superuser, nor a role that may
  // bypass it, nor the tables' owner (or a member of it).
  auto found = server.exec(
      "SELECT c.relrowsecurity AND NOT r.rolsuper AND NOT r.rolbypassrls "
      "AND NOT pg_has_role(current_user, c.relowner, 'USAGE') "
      "AND NOT EXISTS (SELECT 1 FROM velkor_station_roles b WHERE b.role_name = current_user AND b.station_id <> $1) "
      "FROM pg_class c, pg_roles r WHERE c.oid = 'shared_records'::regclass AND r.rolname = current_user",
      {station_id});
  if (!found) return found.failure();
  return found->rows() == 1 && found->text(0, 0) == "t";
}

std::string explain_write_refusal(const std::string& server_text) {
  if (server_text.find("row-level security") == std::string::npos) return server_text;
  return std::string(kOwnRowsRefusedMessage) + " (" + server_text + ")";
}

Result<StationRoleGrant> create_station_role(PgConnection& admin, const StationRoleRequest& request) {
  if (request.role.empty() || request.role.size() > kMaxRoleNameBytes) return fail(kRoleNameMessage);
  if (!sodium_ready()) return fail("libsodium could not be initialised");
  // An existing role is taken only when it is an ordinary one: a new
  // password must never arm an administrator, a member of a predefined
  // role (server files and programs, every table's data) or of the tables'
  // owner. Asked before anything changes, so a refusal changes nothing.
  auto existing = admin.exec(kMightyRoleQuery, {request.role});
  if (!existing) return existing.failure();
  if (existing->rows() > 0 && existing->text(0, 0) == "t") return fail(kRoleTooMightyMessage);

  auto version = ensure_server_schema_version(admin);
  if (!version) return version.failure();
  if (*version < kStationRolesVersion) return fail(kAdminCannotUpgradeMessage);

  StationRoleGrant grant{request.role, request.password.empty() ? made_up_password() : std::string(),
                         request.station_id};
  const std::string& password = request.password.empty() ? grant.password : request.password;
  // Sent hashed, so the password is in no statement the server may log.
  auto hashed = admin.encrypt_password(request.role, password);
  if (!hashed) return hashed.failure();

  if (auto begun = admin.exec("BEGIN"); !begun) return begun.failure();
  auto granted = [&]() -> Status {
    const char* make = existing->rows() > 0 ? "ALTER ROLE %I LOGIN PASSWORD %L" : "CREATE ROLE %I LOGIN PASSWORD %L";
    if (auto made = exec_formatted(admin, make, {request.role, *hashed}); !made) return made;
    auto database = admin.exec("SELECT current_database()");
    if (!database) return database.failure();
    if (auto s = exec_formatted(admin, "GRANT CONNECT ON DATABASE %I TO %I", {database->text(0, 0), request.role}); !s)
      return s;
    if (auto s = exec_formatted(admin, "GRANT USAGE ON SCHEMA public TO %I", {request.role}); !s) return s;
    if (auto s = exec_formatted(
            admin, std::string("GRANT SELECT, INSERT, UPDATE, DELETE ON ") + kWrittenTables + " TO %I", {request.role});
        !s)
      return s;
    for (const char* table : kReadTables) {
      // The counts may be missing where pg_trgm or the triggers could not be made.
      auto present = admin.exec("SELECT to_regclass($1) IS NOT NULL", {std::string(table)});
      if (!present) return present.failure();
      if (present->text(0, 0) != "t") continue;
      if (auto s = exec_formatted(admin, std::string("GRANT SELECT ON ") + table + " TO %I", {request.role}); !s)
        return s;
    }
    if (request.station_id.empty()) return success();
    auto bound = admin.exec(
        "INSERT INTO velkor_station_roles (station_id, role_name) VALUES ($1, $2) ON CONFLICT (station_id) "
        "DO UPDATE SET role_name = excluded.role_name, bound_at = now()",
        {request.station_id, request.role});
    if (!bound) return bound.failure();
    return success();
  }();
  if (!granted) {
    (void)admin.exec("ROLLBACK");
    return granted.failure();
  }
  if (auto done = admin.exec("COMMIT"); !done) return done.failure();
  return grant;
}

}  // namespace velkor
