// history.db: schema, the history query and its filters, the duplicate check.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>

#include "history/history_db.h"
#include "history/record_json_writer.h"
#include "test_support.h"

namespace velkor::testing {
namespace {

// Checks the history store from three sides: rows filed and searched, the JSON text of the
// answers, and the start that creates or reopens the database. Fixture tests file rows with
// insert_record on the locked connection, then mostly read them back through commands, so SQL,
// filters and reply text are tested together. The writer test needs no database and compares two
// ways of producing the same text. The startup tests skip the fixture and run the startup hook on
// temporary folders of their own, which they remove at the end.
class HistoryTest : public AppFixture {
 protected:
  // Answers the new row's id, or -1 with the failure recorded; an ASSERT cannot stand in a
  // function that returns a value. The database lock is held until the return, so callers let go
  // of theirs first.
  std::int64_t add(const std::string& order, const std::string& started_at, const std::string& op = "somchai",
                   std::int64_t duration = 10, double size = 1.5) {
    auto db = state_->db.lock();
    auto id =
        insert_record(*db, NewRecord{order, "/clips/" + order + ".mp4", started_at, duration, size, "scanner", op});
    EXPECT_TRUE(id) << id.error();
    return id ? *id : -1;
  }
  // Order numbers stay in the order of the reply, so comparing the result with a list checks the
  // sorting as well as the matches.
  std::vector<std::string> search(const std::string& q, const std::string& from = "", const std::string& to = "") {
    auto found = ok("search_history", {{"query", q}, {"dateFrom", from}, {"dateTo", to}});
    std::vector<std::string> orders;
    for (const auto& r : found) orders.push_back(r["order_no"].get<std::string>());
    return orders;
  }
};

TEST_F(HistoryTest, FreshDatabaseHasTheTableAndIndexes) {
  EXPECT_TRUE(std::filesystem::exists(data_dir_ / "history.db"));
  // Starting up must not write settings; the file is still absent at this point.
  EXPECT_FALSE(std::filesystem::exists(data_dir_ / "settings.json"));
  EXPECT_EQ(call("search_history", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}}).text, "[]");
  auto db = state_->db.lock();
  sqlite3_stmt* st = nullptr;
  // The name pattern leaves out the indexes SQLite makes for itself, which begin with
  // sqlite_autoindex_.
  sqlite3_prepare_v2(db->handle(),
                     "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name", -1, &st,
                     nullptr);
  std::vector<std::string> names;
  while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  EXPECT_EQ(names,
            (std::vector<std::string>{"idx_local_day", "idx_operator", "idx_order", "idx_packer", "idx_started_at"}));
}

TEST_F(HistoryTest, RecordJsonHasItsKeysInOrder) {
  const auto id = add("SO-1", "2024-05-23T12:00:00.123+07:00", "", 12, 0.3);
  auto reply = call("search_history", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}});
  // The raw text is compared because parsing into nlohmann::json would sort the keys and hide a
  // change in their order.
  EXPECT_EQ(
      reply.text,
      "[{\"id\":" + std::to_string(id) +
          ",\"order_no\":\"SO-1\",\"file_path\":\"/clips/SO-1.mp4\",\"started_at\":\"2024-05-23T12:00:00.123+07:00\","
          "\"duration_sec\":12,\"file_size_mb\":0.3,\"scan_method\":\"scanner\",\"operator\":\"\","
          "\"cut_short\":false,\"bad_picture_sec\":0}]");
}

// Search answers are written straight to text: each row must read exactly
// as the row object would, whatever its texts and numbers hold.
TEST(RecordJsonWriterTest, RowsReadAsTheirObjectsWould) {
  // Each row strains a different part of the writer: quotes, backslashes and control characters,
  // invalid UTF-8 including a lone lead byte at the end, and numbers at their limits.
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so an id that passed through one
  // would come out changed. 0.1 + 0.2 needs 17 digits, and 4.0 must keep its decimal point.
  const std::vector<Record> records = {
      {{"SO-1", "/clips/SO-1.mp4", "2024-05-23T12:00:00+07:00", 12, 0.3, "scanner", ""}, 1},
      {{"ออเดอร์-๑", "C:\\clips\\\"q\".mp4", "", 0, 4.0, "camera", "สมชาย\n\t\x01"}, 9007199254740993},
      {{std::string("bad\xff\xfe"
                    "utf8"),
        "/a/b", "x", -5, 1e20, "k", std::string("\xc3", 1)},
       -1},
      {{"", "", "", std::numeric_limits<std::int64_t>::max(), 0.1 + 0.2, "", "long " + std::string(600, 'z')}, 0},
      {{"SO-2", "/clips/SO-2.mp4", "t", 1, 123456.7, "manual", "b"}, 2},
  };
  using Json = nlohmann::ordered_json;
  // By default dump throws on invalid UTF-8; the replace handler writes U+FFFD instead, and the
  // writer has to do the same.
  const auto dump = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
  RecordJsonWriter plain;
  // The extra keys are named once here; each add then gives their values in the same order.
  RecordJsonWriter shared({"station", "station_id"});
  Json plain_rows = Json::array();
  Json shared_rows = Json::array();
  for (std::size_t i = 0; i < records.size(); ++i) {
    plain.add(records[i]);
    plain_rows.push_back(record_to_json(records[i]));
    const std::string station = i % 2 ? "แคชเชียร์ \"2\"" : "";
    const std::string id = std::string(32, static_cast<char>('a' + i));
    shared.add(records[i], {station, id});
    Json row = record_to_json(records[i]);
    row["station"] = station;
    row["station_id"] = id;
    shared_rows.push_back(std::move(row));
  }
  EXPECT_EQ(plain.finish(), dump(plain_rows));
  EXPECT_EQ(shared.finish(), dump(shared_rows));
  // Emptied by finish, and an empty answer is an empty array.
  EXPECT_EQ(plain.finish(), "[]");
  // A finished writer can be used again: no comma or row of the earlier answer may leak into this
  // one.
  plain.add(records[0]);
  EXPECT_EQ(plain.finish(), dump(Json::array({record_to_json(records[0])})));
}

TEST_F(HistoryTest, QueryMatchesAnywhereWithLikeRules) {
  add("XAB-01", "2024-05-01T10:00:00+07:00");
  add("ไทย-123", "2024-05-02T10:00:00+07:00");
  add("A1", "2024-05-03T10:00:00+07:00");
  add("a_%b", "2024-05-04T10:00:00+07:00");
  struct Case {
    const char* query;
    std::vector<std::string> expected;
  };
  // The query goes into LIKE with its wildcards live, so "_" and "%" each find all four rows. "ab"
  // does not find "a_%b", because the letters there are not adjacent, and the quote in the OR 1=1
  // case is plain text to search for.
  const Case cases[] = {
      {"ab", {"XAB-01"}},               // ASCII letters fold case
      {"A", {"a_%b", "A1", "XAB-01"}},  // newest first
      {"ไทย", {"ไทย-123"}},
      {"ไท", {"ไทย-123"}},
      {"ทย-1", {"ไทย-123"}},
      {"_", {"a_%b", "A1", "ไทย-123", "XAB-01"}},
      {"%", {"a_%b", "A1", "ไทย-123", "XAB-01"}},
      {" ", {}},
      {"' OR 1=1 --", {}},
      {"nothing", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.query), c.expected) << c.query;
}

TEST_F(HistoryTest, DateBoundsCompareUtcDates) {
  // 03:00 at +07:00 is 20:00 UTC on the day before, so this row answers to 22 May and a search for
  // 23 May alone finds nothing.
  add("LOCAL-23", "2024-05-23T03:00:00+07:00");  // UTC date 22 May
  add("LOCAL-22", "2024-05-22T12:00:00+07:00");
  add("LOCAL-24", "2024-05-24T08:00:00+07:00");
  struct Case {
    const char* from;
    const char* to;
    std::vector<std::string> expected;
  };
  // A reversed range or a bound that is no date gives an empty answer, not an error or an
  // unfiltered list; an empty bound leaves that side open.
  const Case cases[] = {
      {"2024-05-22", "2024-05-22", {"LOCAL-23", "LOCAL-22"}},
      {"2024-05-23", "2024-05-23", {}},
      {"2024-05-23", "", {"LOCAL-24"}},
      {"", "2024-05-22", {"LOCAL-23", "LOCAL-22"}},
      {"2024-05-24", "2024-05-22", {}},
      {"abc", "", {}},
      {"", "", {"LOCAL-24", "LOCAL-23", "LOCAL-22"}},
  };
  for (const auto& c : cases) EXPECT_EQ(search("", c.from, c.to), c.expected) << c.from << " .. " << c.to;
}

TEST_F(HistoryTest, SearchAnswersTheThousandNewest) {
  {
    auto db = state_->db.lock();
    // One transaction spares 1500 separate commits. The block releases the lock before add takes
    // it, while the transaction stays open on the connection.
    sqlite3_exec(db->handle(), "BEGIN", nullptr, nullptr, nullptr);
  }
  for (int i = 0; i < 1500; ++i) {
    char when[64];
    // Each row is one second later than the last, up to 00:24:59 for N1499, so the thousand newest
    // run from N1499 down to N500.
    std::snprintf(when, sizeof when, "2024-01-01T00:%02d:%02d+07:00", i / 60, i % 60);
    add("N" + std::to_string(i), when);
  }
  {
    auto db = state_->db.lock();
    sqlite3_exec(db->handle(), "COMMIT", nullptr, nullptr, nullptr);
  }
  auto found = search("");
  // Stops here on a wrong size, since front and back on an empty vector are undefined.
  ASSERT_EQ(found.size(), 1000u);
  EXPECT_EQ(found.front(), "N1499");
  EXPECT_EQ(found.back(), "N500");
}

// Unlike the search, the duplicate check neither folds case nor trims: "a1" and "A1 " count as
// other orders.
TEST_F(HistoryTest, OrderExistsIsAnExactByteMatch) {
  add("A1", "2024-05-23T10:00:00+07:00");
  EXPECT_EQ(ok("order_exists", {{"orderNo", "A1"}}), true);
  EXPECT_EQ(ok("order_exists", {{"orderNo", "A1 "}}), false);
  EXPECT_EQ(ok("order_exists", {{"orderNo", "a1"}}), false);
  EXPECT_EQ(ok("order_exists", {{"orderNo", ""}}), false);
}

TEST_F(HistoryTest, IdsKeepRisingAfterEverythingIsDeleted) {
  add("A", "2024-05-23T10:00:00+07:00");
  const auto last = add("B", "2024-05-23T10:00:01+07:00");
  // The command answers how many rows it removed. SQLite's plain rowids would start again at 1 in
  // an emptied table, so a rising id here needs the table to remember its highest one.
  EXPECT_EQ(ok("clear_history"), 2);
  EXPECT_GT(add("C", "2024-05-23T10:00:02+07:00"), last);
}

TEST_F(HistoryTest, UnexpectedStorageClassFailsTheWholeQuery) {
  add("A", "2024-05-23T10:00:00+07:00");
  {
    auto db = state_->db.lock();
    // SQLite stores 'ten' as text in the duration column, as it cannot be turned into a number.
    // Reading that row as an integer fails, and the readable row A must not come back as a partial
    // answer.
    sqlite3_exec(db->handle(),
                 "INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, scan_method) "
                 "VALUES ('B', '/b', '2024-05-23T11:00:00+07:00', 'ten', 1.0, 'scanner')",
                 nullptr, nullptr, nullptr);
  }
  auto reply = call("search_history", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}});
  EXPECT_EQ(reply.status, CommandReply::Status::Failed);
}

TEST(StartupTest, DataDirectoryAndDatabaseAreCreatedAndReused) {
  set_time_zone("Asia/Bangkok");
  // Neither of the two lower folders exists yet, so the start has to create the whole path.
  const auto dir = make_temp_dir("startup") / "nested" / "com.velkor.app";
  {
    auto first = run_startup_hook(system_clock(), dir);
    ASSERT_FALSE(first.error);
    EXPECT_EQ(first.state->settings_path, dir / "settings.json");
    auto db = first.state->db.lock();
    // The lock is declared after the state that owns it and so is released first; both are gone at
    // the end of the block, and the second start has to read the row from disk.
    ASSERT_TRUE(insert_record(*db, NewRecord{"A", "/a", "2024-05-23T10:00:00+07:00", 1, 0.1, "scanner", ""}));
  }
  auto second = run_startup_hook(system_clock(), dir);
  ASSERT_FALSE(second.error);
  EXPECT_EQ(dispatch_command(second.state.get(), "order_exists", R"({"orderNo":"A"})").text, "true");
  std::filesystem::remove_all(dir.parent_path().parent_path());
}

TEST(StartupTest, FailuresCarryTheirSourceText) {
  const auto root = make_temp_dir("startup-fail");
  // A file where the data folder should be.
  write_file(root / "com.velkor.app", "x");
  auto blocked = run_startup_hook(system_clock(), root / "com.velkor.app");
  ASSERT_TRUE(blocked.error);
  // Only the prefix is compared, because the rest is the system's own wording.
  EXPECT_TRUE(blocked.error->fatal_text().starts_with("Failed to setup app: ")) << blocked.error->fatal_text();

  // A history.db that is not a database: SQLite's words, the file untouched.
  const auto data = root / "data";
  std::filesystem::create_directories(data);
  const std::string junk(4096, 'j');
  write_file(data / "history.db", junk);
  auto damaged = run_startup_hook(system_clock(), data);
  ASSERT_TRUE(damaged.error);
  EXPECT_EQ(damaged.error->fatal_text(), "Failed to setup app: file is not a database");
  // A failed start must leave the bytes as they were, not put a fresh database over them.
  EXPECT_EQ(read_file(data / "history.db"), junk);
  std::filesystem::remove_all(root);
}

TEST(StartupTest, DataDirectoryFollowsXdgDataHome) {
  const auto root = make_temp_dir("xdg");
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied because a later setenv may invalidate the pointer from getenv.
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", root.c_str(), 1);
  auto outcome = run_startup_hook();
  // The environment is put back before the first ASSERT, which would return early and leave later
  // tests with the changed folder. A variable that was unset is unset again, not left empty.
  if (old) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  ASSERT_FALSE(outcome.error) << outcome.error->fatal_text();
  EXPECT_EQ(outcome.state->settings_path, root / "com.velkor.app" / "settings.json");
  EXPECT_TRUE(std::filesystem::exists(root / "com.velkor.app" / "history.db"));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace velkor::testing
