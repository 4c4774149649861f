// One login role per station on the shared history server: a version-2
// server with rows is upgraded by the administrator's command, each station
// id is bound on its station's first push, and then a station's role may
// read every row but insert, change and delete only its own (the server
// refuses the rest); both stations keep pushing, searching and counting.
// One role shared by the stations works as before and is reported as such.
#include <gtest/gtest.h>

#include <map>

#include "../support/temp_postgres.h"
#include "history/queues/outbox.h"
#include "recordings_support.h"
#include "shared_history/pg_connection.h"
#include "shared_history/schema/station_roles.h"
#include "shared_history/server_history.h"
#include "test_station.h"

namespace velkor::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class StationRolesTest : public TempPostgresSuite {
 protected:
  void SetUp() override { admin_ = open(server_->uri()); }

  static std::unique_ptr<PgConnection> open(const std::string& uri) {
    auto c = PgConnection::open(uri, 5);
    EXPECT_TRUE(c) << c.error();
    return c ? std::move(*c) : nullptr;
  }
  // The server's address for another login.
  static std::string uri_of(const std::string& role, const std::string& password) {
    std::string uri = server_->uri();
    const std::string own = std::string(TempPostgres::kUser) + ":" + TempPostgres::kPassword;
    return uri.replace(uri.find(own), own.size(), role + ":" + password);
  }
  std::int64_t count(const std::string& sql, const std::vector<PgParam>& params = {}) {
    auto result = admin_->exec(sql, params);
    EXPECT_TRUE(result) << sql << ": " << result.error();
    return result ? result->integer(0, 0) : -1;
  }
  // The administrator's command, through the real velkor-invoke.
  json create_role(const json& args, int* rc) {
    const auto home = make_temp_dir("admin");
    write_file(home / "args.json", args.dump());
    const std::string out =
        capture("XDG_DATA_HOME=" + shell_quote(home.string()) + " " + shell_quote(VELKOR_INVOKE_PATH) +
                    " create_station_role @" + shell_quote((home / "args.json").string()) + " 2>&1",
                rc);
    fs::remove_all(home);
    return *rc == 0 ? json::parse(out) : json(out);
  }

  std::unique_ptr<PgConnection> admin_;
};

TEST_F(StationRolesTest, EachStationChangesOnlyItsOwnRowsAfterAnUpgradeKeepsTheOldOnes) {
  // A version-2 server that stations A and B filed rows to.
  ASSERT_EQ(*ensure_server_schema_version(*admin_, 2), 2);
  TestStation a("A", "");
  TestStation b("B", "");
  for (TestStation* s : {&a, &b}) {
    for (int i = 1; i <= 3; ++i) s->save((s == &a ? "SO-A" : "SO-B") + std::to_string(i));
    auto db = s->state->db.lock();
    auto batch = read_outbox_batch(*db, 500);
    ASSERT_TRUE(batch) << batch.error();
    ASSERT_TRUE(push_rows(*admin_, *history_station_id(*db), s == &a ? "A" : "B", batch->rows, 2));
    ASSERT_TRUE(drop_outbox_through(*db, batch->last_seq));
  }
  ASSERT_EQ(count("SELECT COUNT(*) FROM shared_records"), 6);

  // The administrator creates a role per station; the schema is upgraded
  // and the rows stay.
  int rc = 0;
  const json role_a =
      create_role({{"server", server_->uri()}, {"role", "station_a"}, {"password", ""}, {"stationId", ""}}, &rc);
  ASSERT_EQ(rc, 0) << role_a;
  EXPECT_EQ(role_a["password"].get<std::string>().size(), 24u);
  const json role_b = create_role(
      {{"server", server_->uri()}, {"role", "station_b"}, {"password", "b-secret"}, {"stationId", ""}}, &rc);
  ASSERT_EQ(rc, 0) << role_b;
  EXPECT_EQ(role_b["password"], "");  // the one given is not echoed
  EXPECT_EQ(count("SELECT MAX(version) FROM velkor_schema"), kServerSchemaVersion);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shared_records"), 6);
  EXPECT_EQ(count("SELECT COUNT(*) FROM velkor_station_roles"), 0);
  // The administrator's command refuses to hand a password to an administrator.
  const json refused = create_role(
      {{"server", server_->uri()}, {"role", TempPostgres::kUser}, {"password", ""}, {"stationId", ""}}, &rc);
  EXPECT_NE(rc, 0);
  EXPECT_NE(refused.get<std::string>().find(kRoleTooMightyMessage), std::string::npos) << refused;

  // Each station's first push binds its id to its role.
  a.set_server(uri_of("station_a", role_a["password"]), "A");
  b.set_server(uri_of("station_b", "b-secret"), "B");
  a.save("SO-A4");
  b.save("SO-B4");
  ASSERT_TRUE(a.push());
  ASSERT_TRUE(b.push());
  const std::string id_a = a.station_id();
  const std::string id_b = b.station_id();
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM velkor_station_roles WHERE station_id = $1 AND role_name = 'station_a'", {id_a}), 1);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM velkor_station_roles WHERE station_id = $1 AND role_name = 'station_b'", {id_b}), 1);
  EXPECT_EQ(a.ok("shared_history_status")["rows_protected"], true);
  EXPECT_EQ(b.ok("shared_history_status")["station_id"], id_b);

  // Station B's login against A's rows: the server refuses every change.
  auto as_b = open(uri_of("station_b", "b-secret"));
  const auto rows_of_a = [&] { return count("SELECT COUNT(*) FROM shared_records WHERE station_id = $1", {id_a}); };
  ASSERT_EQ(rows_of_a(), 4);
  ASSERT_TRUE(as_b->exec("DELETE FROM shared_records WHERE station_id = $1", {id_a}));
  ASSERT_TRUE(
      as_b->exec("UPDATE shared_records SET order_no = 'X', file_path = '/etc/passwd' WHERE station_id = $1", {id_a}));
  ASSERT_TRUE(as_b->exec("UPDATE shared_records SET station_id = $1 WHERE station_id = $2", {id_a, id_b}).ok() ==
              false);
  EXPECT_EQ(rows_of_a(), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shared_records WHERE order_no = 'X'"), 0);
  PushedRow forged;
  forged.record = Record{{"SO-FORGED", "/etc/passwd", "2024-05-23T12:00:00+07:00", 1, 0.1, "scanner", ""}, 99};
  forged.local_day = "2024-05-23";
  forged.utc_date = "2024-05-23";
  const Status inserted = push_rows(*as_b, id_a, "A", {forged});
  ASSERT_FALSE(inserted);
  EXPECT_NE(inserted.error().find("row-level security"), std::string::npos) << inserted.error();
  EXPECT_NE(explain_write_refusal(inserted.error()).find(kOwnRowsRefusedMessage), std::string::npos);
  const char* refused_statements[] = {
      "INSERT INTO velkor_station_roles (station_id, role_name) VALUES ('new', 'station_b')",
      "UPDATE velkor_station_roles SET role_name = 'station_b'",
      "DELETE FROM velkor_station_roles",
      "TRUNCATE shared_records",
      "ALTER TABLE shared_records DISABLE ROW LEVEL SECURITY",
      "UPDATE shared_stations SET queued = 99",  // refused silently: checked below
  };
  for (const char* sql : refused_statements) (void)as_b->exec(sql);
  EXPECT_EQ(count("SELECT COUNT(*) FROM velkor_station_roles WHERE role_name = 'station_a'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shared_records"), 8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shared_stations WHERE queued = 99 AND station_id = $1", {id_a}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pg_class WHERE relname = 'shared_records' AND relrowsecurity"), 1);
  EXPECT_TRUE(as_b->exec("SELECT velkor_station_is_mine($1)", {id_a}).value().text(0, 0) == "f");

  // Both go on filing, searching and counting; a removal at A removes A's rows.
  a.save("SO-A5");
  b.save("SO-B5");
  ASSERT_TRUE(a.push());
  ASSERT_TRUE(b.push());
  for (TestStation* s : {&a, &b}) {
    EXPECT_EQ(s->search().size(), 10u);
    const json stats = s->ok("dashboard_stats");
    EXPECT_EQ(stats["total_records"], 10);
    std::map<std::string, std::int64_t> by_station;
    for (const auto& row : stats["by_station"]) by_station[row["station"]] = row["today_records"];
    EXPECT_EQ(by_station, (std::map<std::string, std::int64_t>{{"A", 5}, {"B", 5}})) << stats["by_station"];
  }
  EXPECT_EQ(a.ok("clear_history"), 5);
  ASSERT_TRUE(a.push());
  EXPECT_EQ(rows_of_a(), 0);
  EXPECT_EQ(b.search().size(), 5u);
  const json after = b.ok("dashboard_stats");
  EXPECT_EQ(after["total_records"], 5);
  EXPECT_EQ(after["by_station"].size(), 2u);  // A still reports, with no rows

  // The administrator rebinds an id (a station moved to a new role).
  const json moved =
      create_role({{"server", server_->uri()}, {"role", "station_a2"}, {"password", "a2"}, {"stationId", id_a}}, &rc);
  ASSERT_EQ(rc, 0) << moved;
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM velkor_station_roles WHERE station_id = $1 AND role_name = 'station_a2'", {id_a}), 1);
  a.set_server(uri_of("station_a2", "a2"), "A");
  a.save("SO-A6");
  ASSERT_TRUE(a.push());
  EXPECT_EQ(rows_of_a(), 1);
}

TEST_F(StationRolesTest, OneSharedRoleWorksAsBeforeAndIsReportedUnprotected) {
  ASSERT_TRUE(admin_->exec("DROP ROLE IF EXISTS packer"));
  int rc = 0;
  const json packer =
      create_role({{"server", server_->uri()}, {"role", "packer"}, {"password", "pk"}, {"stationId", ""}}, &rc);
  ASSERT_EQ(rc, 0) << packer;
  TestStation a("A", uri_of("packer", "pk"));
  TestStation b("B", uri_of("packer", "pk"));
  a.save("SO-SHARED-A");
  b.save("SO-SHARED-B");
  ASSERT_TRUE(a.push());
  ASSERT_TRUE(b.push());
  ASSERT_TRUE(a.push());
  for (TestStation* s : {&a, &b}) EXPECT_EQ(s->ok("shared_history_status")["rows_protected"], false);
  // The tables' owner is never held to its own rows either.
  TestStation owner("O", server_->uri());
  owner.save("SO-OWNER");
  ASSERT_TRUE(owner.push());
  EXPECT_EQ(owner.ok("shared_history_status")["rows_protected"], false);
  const json tested =
      owner.ok("test_history_server", {{"settings", {{"stationName", "O"}, {"historyServer", server_->uri()}}}});
  EXPECT_EQ(tested["rows_protected"], false);
  EXPECT_EQ(tested["encrypted"], false);
}

}  // namespace
}  // namespace velkor::testing
