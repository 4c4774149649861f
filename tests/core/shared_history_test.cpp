// The optional shared history: station settings and the masked password,
// the local queue filled with every change, and real PostgreSQL servers
// started by the tests (two stations at once, the server away and back, a
// push retried after a crash, a wrong password).
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <set>
#include <thread>

#include "../support/temp_postgres.h"
#include "history/history_db.h"
#include "history/queues/outbox.h"
#include "recordings_support.h"
#include "shared_history/connection_text.h"
#include "shared_history/pg_connection.h"
#include "shared_history/server_history.h"
#include "shared_history/station_settings.h"
#include "test_station.h"
#include "test_support.h"

namespace velkor::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(ConnectionTextTest, PasswordsAreMaskedAndKeptOnSave) {
  struct Case {
    const char* stored;
    const char* masked;
  };
  const Case cases[] = {
      {"postgresql://shop:s3cr%40t@db.local:5432/velkor", "postgresql://shop:********@db.local:5432/velkor"},
      {"postgres://shop:pw@10.0.0.5/velkor?sslmode=require",
       "postgres://shop:********@10.0.0.5/velkor?sslmode=require"},
      {"postgresql://shop@db/velkor?password=abc&sslmode=disable",
       "postgresql://shop@db/velkor?password=********&sslmode=disable"},
      {"host=db user=shop password='pa ss\\'x' dbname=velkor", "host=db user=shop password='********' dbname=velkor"},
      {"host=db password=plain dbname=velkor", "host=db password=******** dbname=velkor"},
      {"postgresql://shop@db/velkor", "postgresql://shop@db/velkor"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mask_password(c.stored), c.masked) << c.stored;
    // The mask sent back restores the stored password exactly.
    EXPECT_EQ(keep_stored_password(c.masked, c.stored), c.stored) << c.stored;
  }
  // A new password, or a new server, is taken as typed.
  EXPECT_EQ(keep_stored_password("postgresql://shop:new@db/velkor", "postgresql://shop:old@db/velkor"),
            "postgresql://shop:new@db/velkor");
  EXPECT_EQ(keep_stored_password("postgresql://shop:********@other/velkor", "postgresql://shop:old@db/velkor"),
            "postgresql://shop:old@other/velkor");
}

class StationSettingsTest : public AppFixture {};

TEST_F(StationSettingsTest, LoadMasksSaveKeepsAndSettingsJsonIsUntouched) {
  EXPECT_EQ(ok("load_station_settings"), json::parse(R"({"stationName":"","historyServer":""})"));
  EXPECT_TRUE(call("save_station_settings",
                   {{"settings", {{"stationName", "โต๊ะ 1"}, {"historyServer", "postgresql://u:topsecret@h/db"}}}})
                  .ok());
  const json loaded = ok("load_station_settings");
  EXPECT_EQ(loaded["stationName"], "โต๊ะ 1");
  EXPECT_EQ(loaded["historyServer"], "postgresql://u:********@h/db");
  EXPECT_EQ(loaded.dump().find("topsecret"), std::string::npos);

  // Saving what load answered keeps the password in the file.
  EXPECT_TRUE(call("save_station_settings", {{"settings", loaded}}).ok());
  const json file = json::parse(read_file(data_dir_ / "station.json"));
  EXPECT_EQ(file["historyServer"], "postgresql://u:topsecret@h/db");
  EXPECT_EQ(file["stationName"], "โต๊ะ 1");
  EXPECT_FALSE(std::filesystem::exists(data_dir_ / "settings.json"));

  const auto bad = call("save_station_settings", {{"settings", {{"stationName", 5}}}});
  EXPECT_FALSE(bad.ok());
  EXPECT_TRUE(bad.text.starts_with("invalid args `settings` for command `save_station_settings`")) << bad.text;
  // Without a server, a search answers exactly the local form.
  EXPECT_TRUE(call("save_station_settings", {{"settings", {{"stationName", "x"}, {"historyServer", ""}}}}).ok());
  EXPECT_EQ(ok("shared_history_status")["configured"], false);
}

TEST(OutboxTest, EveryFiledAndRemovedRowIsQueuedAndOldHistoriesQueueTheirRows) {
  const auto dir = make_temp_dir("outbox");
  {
    // A history written before the queue existed.
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "history.db").c_str(), &h), SQLITE_OK);
    sqlite3_exec(h,
                 "CREATE TABLE records (id INTEGER PRIMARY KEY AUTOINCREMENT, order_no TEXT NOT NULL, file_path TEXT "
                 "NOT NULL, started_at TEXT NOT NULL, duration_sec INTEGER NOT NULL, file_size_mb REAL NOT NULL, "
                 "scan_method TEXT NOT NULL, operator TEXT NOT NULL DEFAULT '');"
                 "INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, scan_method) "
                 "VALUES ('A', '/a', '2024-05-23T03:00:00+07:00', 1, 0.5, 'scanner'), "
                 "('B', '/b', 'not a time', 2, 1, 'camera');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(h);
  }
  auto db = open_history_db(dir);
  ASSERT_TRUE(db) << db.error();
  auto batch = read_outbox_batch(**db, 500);
  ASSERT_TRUE(batch) << batch.error();
  ASSERT_EQ(batch->rows.size(), 2u);
  EXPECT_FALSE(batch->removals);
  EXPECT_EQ(batch->rows[0].record.order_no, "A");
  EXPECT_EQ(batch->rows[0].utc_date, "2024-05-22");  // SQLite's UTC date
  EXPECT_EQ(batch->rows[0].local_day, "2024-05-23");
  EXPECT_FALSE(batch->rows[1].utc_date);

  NewRecord row{"C", "/c", "2024-05-23T10:00:00+07:00", 3, 1.5, "keyboard", "op"};
  ASSERT_TRUE(insert_record(**db, row));
  sqlite3_exec((*db)->handle(), "DELETE FROM records WHERE order_no = 'A'", nullptr, nullptr, nullptr);
  ASSERT_TRUE(drop_outbox_through(**db, batch->last_seq));
  // Next: C was filed; then A was removed (a batch holds one kind).
  batch = read_outbox_batch(**db, 500);
  ASSERT_EQ(batch->rows.size(), 1u);
  EXPECT_EQ(batch->rows[0].record.order_no, "C");
  ASSERT_TRUE(drop_outbox_through(**db, batch->last_seq));
  batch = read_outbox_batch(**db, 500);
  EXPECT_TRUE(batch->removals);
  EXPECT_EQ(batch->removed_ids, std::vector<std::int64_t>{1});
  // The station id is made once and stays.
  auto id = history_station_id(**db);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 32u);
  db->reset();
  auto again = open_history_db(dir);
  EXPECT_EQ(*history_station_id(**again), *id);
  EXPECT_EQ(*outbox_length(**again), 1);
  std::filesystem::remove_all(dir);
}

// One packing station: its own data directory and save folder.
struct Station : TestStation {
  Station(const std::string& name, const std::string& server_uri) : TestStation(name, server_uri) {}
  bool flush() { return state->shared->flush(20s); }
};

class SharedServerTest : public TempPostgresSuite {
 protected:
  void SetUp() override {
    // Each test starts from an empty shared history.
    auto admin = PgConnection::open(server_->uri(), 5);
    ASSERT_TRUE(admin) << admin.error();
    ASSERT_TRUE(ensure_server_schema(**admin));
    ASSERT_TRUE((*admin)->exec("TRUNCATE shared_records"));
  }
  static std::int64_t server_rows(const std::string& where = "true") {
    auto admin = PgConnection::open(server_->uri(), 5);
    auto count = (*admin)->exec("SELECT COUNT(*) FROM shared_records WHERE " + where);
    EXPECT_TRUE(count) << count.error();
    return count ? count->integer(0, 0) : -1;
  }
  static std::set<std::string> stations_of(const json& rows) {
    std::set<std::string> names;
    for (const auto& r : rows) names.insert(r.value("station", "(none)"));
    return names;
  }
};

// A clip the camera cut short, with seconds of bad picture, is marked so on
// the server too, for every station's search and export.
TEST_F(SharedServerTest, CameraMarksReachTheServerAndEveryStationsSearch) {
  Station a("A", server_->uri());
  Station b("B", server_->uri());
  b.ok("save_recording", {{"orderNo", "CF-1"},
                          {"bytes", {0, 0, 0, 9}},
                          {"ext", "mp4"},
                          {"durationSec", 4},
                          {"scanMethod", "scanner"},
                          {"operator", "Somchai"},
                          {"cutShort", true},
                          {"badPictureSec", 3}});
  b.save("CF-2");
  ASSERT_TRUE(b.flush());
  EXPECT_EQ(server_rows("cut_short AND bad_picture_sec = 3"), 1);
  EXPECT_EQ(server_rows("NOT cut_short AND bad_picture_sec = 0"), 1);
  const json rows = a.search("CF-");
  ASSERT_EQ(rows.size(), 2u);
  for (const json& row : rows) {
    const bool cut = row["order_no"] == "CF-1";
    EXPECT_EQ(row["cut_short"], cut);
    EXPECT_EQ(row["bad_picture_sec"], cut ? 3 : 0);
    EXPECT_EQ(row["station"], "B");
  }
  const std::string csv = read_file(a.ok("export_evidence", {{"query", "CF-1"}, {"dateFrom", ""}, {"dateTo", ""}}));
  EXPECT_NE(csv.find(",\"B\",1,3\n"), std::string::npos) << csv;
}

// Reads one right after another (the Dashboard asks for its figures and
// then its stations) each have the server's answer: none finds the one
// before it still owing and goes without.
TEST_F(SharedServerTest, ReadsOneAfterAnotherEachHaveTheServersAnswer) {
  Station a("A", server_->uri());
  Station b("B", server_->uri());
  b.save("SO-B1");
  ASSERT_TRUE(b.flush());
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(a.ok("dashboard_stats").contains("by_station")) << "read " << i;
    ASSERT_EQ(stations_of(a.search("SO-B1")), std::set<std::string>{"B"}) << "read " << i;
  }
}

TEST_F(SharedServerTest, TwoStationsSavingAtOnceEachSeeBoth) {
  Station a("A", server_->uri());
  Station b("B", server_->uri());
  std::thread ta([&] {
    for (int i = 0; i < 15; ++i) a.save("SO-A" + std::to_string(i));
  });
  std::thread tb([&] {
    for (int i = 0; i < 15; ++i) b.save("SO-B" + std::to_string(i));
  });
  ta.join();
  tb.join();
  ASSERT_TRUE(a.flush());
  ASSERT_TRUE(b.flush());

  for (Station* s : {&a, &b}) {
    const json rows = s->ok("search_history", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}});
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(stations_of(rows), (std::set<std::string>{"A", "B"}));
    // Every Record key keeps its place; the station and its id come last.
    const auto ordered = nlohmann::ordered_json::parse(
        s->call("search_history", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}}).text);
    std::vector<std::string> keys;
    for (auto it = ordered[0].begin(); it != ordered[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "order_no", "file_path", "started_at", "duration_sec",
                                              "file_size_mb", "scan_method", "operator", "cut_short", "bad_picture_sec",
                                              "station", "station_id"}));
    const json filtered = s->ok("search_history", {{"query", "so-b1"}, {"dateFrom", "2024-05-23"}, {"dateTo", "x"}});
    EXPECT_TRUE(filtered.empty());
    const json b1 = s->ok("search_history", {{"query", "so-b1"}, {"dateFrom", "2024-05-23"}, {"dateTo", ""}});
    EXPECT_EQ(b1.size(), 6u);  // SO-B1, SO-B10..SO-B14
    const json stats = s->ok("dashboard_stats");
    EXPECT_EQ(stats["total_records"], 30);
    EXPECT_EQ(stats["today_records"], 30);
    EXPECT_EQ(stats["total_duration_sec"], 210);
    EXPECT_EQ(stats["unique_operators"], 1);
    EXPECT_EQ(stats["by_day"][0]["label"], "2024-05-23");
  }
  // The CSV export holds both stations' rows with their station.
  const std::string path = a.ok("export_evidence", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}});
  const std::string csv = read_file(path);
  EXPECT_NE(csv.find("file_path,station,cut_short,bad_picture_sec\n"), std::string::npos);
  EXPECT_NE(csv.find("\"SO-B3\""), std::string::npos);
  EXPECT_NE(csv.find(",\"B\",0,0\n"), std::string::npos);

  // Clearing at A removes A's rows on the server too, and only them.
  EXPECT_EQ(a.ok("clear_history"), 15);
  ASSERT_TRUE(a.flush());
  EXPECT_EQ(server_rows(), 15);
  EXPECT_EQ(stations_of(b.ok("search_history", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}})),
            (std::set<std::string>{"B"}));
}

TEST_F(SharedServerTest, ServerAwaySavesQueueAndEveryRowArrivesOnceWhenBack) {
  Station a("A", server_->uri());
  a.save("SO-1");
  ASSERT_TRUE(a.flush());
  server_->stop();
  for (int i = 2; i <= 6; ++i) a.save("SO-" + std::to_string(i));
  EXPECT_FALSE(a.flush());
  const json status = a.ok("shared_history_status");
  EXPECT_EQ(status["configured"], true);
  EXPECT_EQ(status["connected"], false);
  EXPECT_EQ(status["queued"], 5);
  EXPECT_NE(status["error"], "");
  // The search falls back to this station's history, in the local form.
  const json local = a.ok("search_history", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}});
  ASSERT_EQ(local.size(), 6u);
  EXPECT_FALSE(local[0].contains("station"));
  EXPECT_EQ(a.ok("dashboard_stats")["total_records"], 6);

  server_->start();
  ASSERT_TRUE(a.flush());
  EXPECT_EQ(server_rows(), 6);
  EXPECT_EQ(server_rows("order_no = 'SO-4'"), 1);
  EXPECT_EQ(a.ok("shared_history_status")["queued"], 0);
}

TEST_F(SharedServerTest, PushInterruptedHalfWayAndRetriedLeavesNoDuplicate) {
  Station a("A", "");  // no server yet: the rows stay queued
  for (int i = 1; i <= 10; ++i) a.save("SO-" + std::to_string(i));
  {
    // A pass that sent half of the queue and died before dropping it.
    auto db = a.state->db.lock();
    auto batch = read_outbox_batch(*db, 500);
    ASSERT_EQ(batch->rows.size(), 10u);
    batch->rows.resize(5);
    auto server = PgConnection::open(server_->uri(), 5);
    ASSERT_TRUE(push_rows(**server, *history_station_id(*db), "A", batch->rows));
    EXPECT_EQ(*outbox_length(*db), 10);
  }
  write_file(a.dir / "data" / "station.json", json{{"stationName", "A"}, {"historyServer", server_->uri()}}.dump());
  ASSERT_TRUE(a.flush());
  EXPECT_EQ(server_rows(), 10);
  EXPECT_EQ(server_rows("order_no = 'SO-3'"), 1);
  EXPECT_EQ(a.ok("shared_history_status")["queued"], 0);
}

TEST_F(SharedServerTest, WrongPasswordIsReportedAndRecordingGoesOn) {
  Station a("A", server_->uri("wrong"));
  const auto tested =
      a.call("test_history_server", {{"settings", {{"stationName", "A"}, {"historyServer", server_->uri("wrong")}}}});
  EXPECT_FALSE(tested.ok());
  EXPECT_NE(tested.text.find("password authentication failed"), std::string::npos) << tested.text;
  EXPECT_EQ(tested.text.find("wrong"), std::string::npos) << tested.text;

  const json saved = a.save("SO-1");
  EXPECT_EQ(saved["order_no"], "SO-1");
  EXPECT_FALSE(a.flush());
  const json status = a.ok("shared_history_status");
  EXPECT_NE(status["error"].get<std::string>().find("password authentication failed"), std::string::npos);
  EXPECT_EQ(status["queued"], 1);

  // The right password, sent through the masked form: the test passes and
  // the queued row arrives.
  ASSERT_TRUE(
      a.call("save_station_settings", {{"settings", {{"stationName", "A"}, {"historyServer", server_->uri()}}}}).ok());
  const json loaded = a.ok("load_station_settings");
  const json good = a.ok("test_history_server", {{"settings", loaded}});
  EXPECT_EQ(good["station"], "A");
  ASSERT_TRUE(a.flush());
  EXPECT_EQ(server_rows(), 1);
}

TEST_F(SharedServerTest, InvokeToolPushesWhatIsQueuedBeforeItExits) {
  const auto root = make_temp_dir("invoke");
  const auto data = root / "com.velkor.app";
  std::filesystem::create_directories(data);
  write_file(data / "settings.json", json{{"saveDir", (root / "clips").string()}}.dump());
  write_file(data / "station.json", json{{"stationName", "CLI"}, {"historyServer", server_->uri()}}.dump());
  write_file(root / "args.json", json{{"orderNo", "SO-CLI"},
                                      {"bytes", {1, 2}},
                                      {"ext", "mp4"},
                                      {"durationSec", 1},
                                      {"scanMethod", "keyboard"},
                                      {"operator", ""}}
                                     .dump());
  int rc = 0;
  capture("XDG_DATA_HOME=" + shell_quote(root.string()) + " " + shell_quote(VELKOR_INVOKE_PATH) + " save_recording @" +
              shell_quote((root / "args.json").string()),
          &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(server_rows("order_no = 'SO-CLI' AND station_name = 'CLI'"), 1);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace velkor::testing
