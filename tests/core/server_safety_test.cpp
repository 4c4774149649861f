// Nothing one station's login does on the shared server harms another
// station: its locks cost the others a bounded wait, the owner's functions
// are the triggers' alone, rows with values no station writes are refused
// (and a station's own such row is set aside without blocking the rows
// behind it), an existing server with rows gets the same limits, and
// create_station_role never arms a role with more than a station's rights.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "../support/temp_postgres.h"
#include "answer_time.h"
#include "history/locked_history.h"
#include "shared_history/pg_connection.h"
#include "shared_history/schema/station_roles.h"
#include "shared_history/server_history.h"
#include "test_station.h"

namespace velkor::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class ServerSafetyTest : public TempPostgresSuite {
 protected:
  void SetUp() override {
    admin_ = open(server_->uri());
    ASSERT_TRUE(admin_);
    ASSERT_TRUE(ensure_server_schema(*admin_));
    ASSERT_TRUE(admin_->exec("TRUNCATE shared_records, shared_stations, velkor_station_roles"));
    for (const char* role : {"station_a", "station_b", "station_c"}) {
      auto made = create_station_role(*admin_, {role, std::string(role) + "-pw", ""});
      ASSERT_TRUE(made) << made.error();
    }
  }
  static std::unique_ptr<PgConnection> open(const std::string& uri) {
    auto c = PgConnection::open(uri, 5);
    EXPECT_TRUE(c) << c.error();
    return c ? std::move(*c) : nullptr;
  }
  static std::string uri_of(const std::string& role) {
    std::string uri = server_->uri();
    const std::string own = std::string(TempPostgres::kUser) + ":" + TempPostgres::kPassword;
    return uri.replace(uri.find(own), own.size(), role + ":" + role + "-pw");
  }
  std::int64_t count(const std::string& sql, const std::vector<PgParam>& params = {}) {
    auto result = admin_->exec(sql, params);
    EXPECT_TRUE(result) << sql << ": " << result.error();
    return result ? result->integer(0, 0) : -1;
  }
  std::unique_ptr<PgConnection> admin_;
};

TEST_F(ServerSafetyTest, AnotherLoginsLocksCostABoundedWaitAndPushesResumeAfter) {
  TestStation a("A", uri_of("station_a"));
  a.with_station_limits();
  a.save("SO-A1");
  ASSERT_TRUE(a.push());
  auto b = open(uri_of("station_b"));

  // The lock every schema change takes, held by B's login: nothing at A
  // needs it once the schema is up to date.
  ASSERT_TRUE(b->exec("SELECT pg_advisory_lock(7407125)"));
  EXPECT_LT(time_taken([&] { EXPECT_EQ(a.search().size(), 1u); }), kServerAnswerBound);
  EXPECT_LT(time_taken([&] { a.save("SO-A2"); }), 1s);
  EXPECT_TRUE(a.push());
  EXPECT_EQ(count("SELECT COUNT(*) FROM shared_records"), 2);
  ASSERT_TRUE(b->exec("SELECT pg_advisory_unlock(7407125)"));

  // The table itself, locked in a transaction B leaves open.
  ASSERT_TRUE(b->exec("BEGIN"));
  ASSERT_TRUE(b->exec("LOCK shared_records IN ACCESS EXCLUSIVE MODE"));
  json found;
  EXPECT_LT(time_taken([&] { found = a.search(); }), kServerAnswerBound);
  EXPECT_EQ(found.size(), 2u);  // its own rows, from its own history
  EXPECT_LT(time_taken([&] { a.save("SO-A3"); }), 1s);
  EXPECT_FALSE(a.state->shared->flush(3s));
  // A station that first reaches the server now knows at once whether its
  // rows are protected, though its push cannot go yet.
  TestStation c("C", uri_of("station_c"));
  c.save("SO-C1");
  json status = json::object();
  for (int i = 0; i < 100 && status.value("rows_protected", json()).is_null(); ++i) {
    std::this_thread::sleep_for(50ms);
    status = c.ok("shared_history_status");
  }
  EXPECT_EQ(status["rows_protected"], true) << status;

  ASSERT_TRUE(b->exec("ROLLBACK"));
  for (int i = 0; i < 10 && count("SELECT COUNT(*) FROM shared_records") < 4; ++i) {
    (void)a.state->shared->flush(5s);
    (void)c.state->shared->flush(5s);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM shared_records"), 4);
}

TEST_F(ServerSafetyTest, TheOwnersFunctionsAreTheTriggersAlone) {
  // As on a server where every role may create in the public schema.
  ASSERT_TRUE(admin_->exec("GRANT CREATE ON SCHEMA public TO station_b"));
  auto definers = admin_->exec(
      "SELECT p.oid::regprocedure::text, has_function_privilege('station_b', p.oid, 'EXECUTE'), "
      "array_to_string(p.proconfig, ',') FROM pg_proc p WHERE p.prosecdef AND p.proname LIKE 'velkor%' ORDER BY 1");
  ASSERT_TRUE(definers) << definers.error();
  ASSERT_GE(definers->rows(), 5);
  for (int i = 0; i < definers->rows(); ++i) {
    EXPECT_EQ(definers->text(i, 1), "f") << definers->text(i, 0);
    EXPECT_NE(definers->text(i, 2).find("search_path="), std::string::npos) << definers->text(i, 0);
  }
  auto b = open(uri_of("station_b"));
  ASSERT_TRUE(b->exec("CREATE TABLE b_own (LIKE shared_records)"));
  for (const std::string function :
       {"velkor_count_filed", "velkor_count_removed", "velkor_count_changed", "velkor_bind_station"}) {
    const auto made = b->exec(
        "CREATE TRIGGER b_fires AFTER INSERT ON b_own REFERENCING NEW TABLE AS filed "
        "FOR EACH STATEMENT EXECUTE FUNCTION " +
        function + "()");
    ASSERT_FALSE(made) << function;
    EXPECT_NE(made.error().find("permission denied"), std::string::npos) << made.error();
  }
  const auto truncated =
      b->exec("CREATE TRIGGER b_wipes AFTER TRUNCATE ON b_own EXECUTE FUNCTION velkor_count_truncated()");
  EXPECT_FALSE(truncated);
  ASSERT_TRUE(b->exec("DROP TABLE b_own"));
  ASSERT_TRUE(admin_->exec("REVOKE CREATE ON SCHEMA public FROM station_b"));

  // The triggers still count every station's rows.
  TestStation a("A", uri_of("station_a"));
  TestStation bs("B", uri_of("station_b"));
  a.save("SO-A1");
  bs.save("SO-B1");
  ASSERT_TRUE(a.push());
  ASSERT_TRUE(bs.push());
  EXPECT_EQ(a.ok("dashboard_stats")["total_records"], 2);
}

TEST_F(ServerSafetyTest, ValuesNoStationWritesAreRefusedAndAStationsOwnIsSetAside) {
  TestStation a("A", uri_of("station_a"));
  TestStation bs("B", uri_of("station_b"));
  a.save("SO-A1");
  bs.save("SO-B1");
  ASSERT_TRUE(a.push());
  ASSERT_TRUE(bs.push());
  const std::string id_b = bs.station_id();
  auto b = open(uri_of("station_b"));
  struct Case {
    const char* what;
    const char* duration;
    const char* size;
    std::string order_no;
  };
  const Case cases[] = {
      {"NaN size", "7", "NaN", "SO-X"},
      {"infinite size", "7", "Infinity", "SO-X"},
      {"negative infinite size", "7", "-Infinity", "SO-X"},
      {"size out of range", "7", "1e300", "SO-X"},
      {"seconds out of range", "9000000000000000000", "1", "SO-X"},
      {"negative seconds", "-1", "1", "SO-X"},
      {"order number longer than any", "7", "1", std::string(5000, 'x')},
  };
  std::int64_t local_id = 1000;
  for (const Case& c : cases) {
    const auto inserted = b->exec(
        "INSERT INTO shared_records (station_id, local_id, station_name, order_no, file_path, started_at, "
        "duration_sec, file_size_mb, scan_method, operator, utc_date, local_day) VALUES ($1, $2::bigint, 'B', $3, "
        "'/x', '2024-05-23T12:00:00+07:00', $4::bigint, $5::double precision, 'scanner', '', '2024-05-23', "
        "'2024-05-23')",
        {id_b, std::to_string(++local_id), c.order_no, c.duration, c.size});
    EXPECT_FALSE(inserted) << c.what;
    EXPECT_NE(inserted.error().find("check constraint"), std::string::npos) << c.what << ": " << inserted.error();
  }

  // A row of A's own history that the server refuses: set aside with its
  // reason, and the rows behind it go.
  {
    auto db = a.state->db.lock();
    ASSERT_EQ(sqlite3_exec(db->handle(),
                           "INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, "
                           "scan_method) VALUES ('SO-BAD', '/bad', '2024-05-23T12:00:00+07:00', -5, 1, 'scanner')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  a.save("SO-A2");
  a.save("SO-A3");
  ASSERT_TRUE(a.push());
  EXPECT_EQ(count("SELECT COUNT(*) FROM shared_records WHERE station_name = 'A'"), 3);
  const json status = a.ok("shared_history_status");
  EXPECT_EQ(status["queued"], 0);
  EXPECT_EQ(status["set_aside_count"], 1);
  ASSERT_EQ(status["set_aside"].size(), 1u);
  EXPECT_EQ(status["set_aside"][0]["order_no"], "SO-BAD");
  EXPECT_NE(status["set_aside"][0]["reason"].get<std::string>().find("velkor_sizes"), std::string::npos) << status;

  // Every Dashboard's figures stay numbers.
  const json stats = bs.ok("dashboard_stats");
  EXPECT_EQ(stats["total_records"], 4);
  EXPECT_TRUE(stats["total_size_mb"].is_number()) << stats;
}

TEST_F(ServerSafetyTest, AnExistingServerWithRowsGetsTheLimits) {
  ASSERT_TRUE(admin_->exec("DROP DATABASE IF EXISTS older_shop"));
  ASSERT_TRUE(admin_->exec("CREATE DATABASE older_shop"));
  std::string uri = server_->uri();
  auto older = open(uri.replace(uri.rfind('/'), std::string::npos, "/older_shop"));
  ASSERT_TRUE(older);
  ASSERT_EQ(*ensure_server_schema_version(*older, 4), 4);
  ASSERT_TRUE(older->exec(
      "INSERT INTO shared_records (station_id, local_id, station_name, order_no, file_path, started_at, "
      "duration_sec, file_size_mb, scan_method, operator, utc_date, local_day) VALUES "
      "('s1', 1, 'A', 'SO-1', '/a', '2024-05-23T12:00:00+07:00', 7, 1.5, 'scanner', '', '2024-05-23', '2024-05-23'), "
      "('s1', 2, 'A', 'SO-2', '/b', '2024-05-23T12:00:00+07:00', 7, 'NaN', 'scanner', '', '2024-05-23', "
      "'2024-05-23')"));
  // The NaN row spoils its day's count.
  const auto day_size = [&] {
    return older->exec("SELECT size_mb::text FROM shared_counts_day WHERE local_day = '2024-05-23'").value().text(0, 0);
  };
  ASSERT_EQ(day_size(), "NaN");
  ASSERT_EQ(*ensure_server_schema_version(*older), kServerSchemaVersion);
  auto rows = older->exec("SELECT COUNT(*) FROM shared_records");
  EXPECT_EQ(rows->integer(0, 0), 2);
  EXPECT_EQ(day_size(), "1.5");  // counted again from the rows that hold the limits
  // Every limit is there; those the old rows hold are validated, the one
  // the NaN row breaks checks new rows only.
  auto limits = older->exec(
      "SELECT conname, convalidated FROM pg_constraint WHERE conname LIKE 'velkor\\_%' AND contype = 'c' ORDER BY 1");
  ASSERT_TRUE(limits) << limits.error();
  std::map<std::string, std::string> validated;
  for (int i = 0; i < limits->rows(); ++i) validated[limits->text(i, 0)] = limits->text(i, 1);
  EXPECT_EQ(validated, (std::map<std::string, std::string>{{"velkor_names", "t"},
                                                           {"velkor_paths", "t"},
                                                           {"velkor_report", "t"},
                                                           {"velkor_sizes", "f"},
                                                           {"velkor_times", "t"}}));
  const auto refused = older->exec(
      "INSERT INTO shared_records (station_id, local_id, station_name, order_no, file_path, started_at, "
      "duration_sec, file_size_mb, scan_method, operator, utc_date, local_day) VALUES "
      "('s1', 3, 'A', 'SO-3', '/c', '2024-05-23T12:00:00+07:00', 7, 'Infinity', 'scanner', '', '2024-05-23', "
      "'2024-05-23')");
  EXPECT_FALSE(refused);
  older.reset();
  ASSERT_TRUE(admin_->exec("DROP DATABASE older_shop"));
}

TEST_F(ServerSafetyTest, CreateStationRoleRefusesMembersOfMightyRolesAndChangesNothing) {
  struct Case {
    const char* role;
    const char* made_by;
  };
  const Case cases[] = {
      {"shell_runner", "CREATE ROLE shell_runner LOGIN PASSWORD 'old' IN ROLE pg_execute_server_program"},
      {"all_writer", "CREATE ROLE all_writer LOGIN PASSWORD 'old' IN ROLE pg_write_all_data"},
      {"file_reader", "CREATE ROLE file_reader LOGIN PASSWORD 'old' IN ROLE pg_read_server_files"},
      {"via_manager", "CREATE ROLE manager CREATEROLE; CREATE ROLE via_manager LOGIN PASSWORD 'old' IN ROLE manager"},
      {"owner_member", "CREATE ROLE owner_member LOGIN PASSWORD 'old' IN ROLE velkor"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(admin_->exec(std::string("DROP ROLE IF EXISTS ") + c.role));
    ASSERT_TRUE(admin_->exec("DROP ROLE IF EXISTS manager"));
    std::string made = c.made_by;
    for (std::size_t at = 0, end; at < made.size(); at = end + 1) {
      end = std::min(made.find(';', at), made.size());
      ASSERT_TRUE(admin_->exec(made.substr(at, end - at))) << made;
    }
    const auto password = [&] {
      return admin_->exec("SELECT rolpassword FROM pg_authid WHERE rolname = $1", {std::string(c.role)})
          .value()
          .text(0, 0);
    };
    const std::string before = password();
    const auto granted = create_station_role(*admin_, {c.role, "", ""});
    ASSERT_FALSE(granted) << c.role;
    EXPECT_EQ(granted.error(), kRoleTooMightyMessage) << c.role;
    EXPECT_EQ(password(), before) << c.role;
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM information_schema.role_table_grants WHERE grantee = $1", {std::string(c.role)}), 0)
        << c.role;
    ASSERT_TRUE(admin_->exec(std::string("DROP ROLE ") + c.role));
  }
  ASSERT_TRUE(admin_->exec("DROP ROLE IF EXISTS manager"));
}

}  // namespace
}  // namespace velkor::testing
