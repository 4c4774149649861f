// The rules of the web view of the history that no browser test can reach
// cheaply: which commands and arguments pass, how a history opened for
// reading refuses every write, the sign-in's pacing and the options.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include <unistd.h>

#include "history/history_db.h"
#include "web/answers/read_only_commands.h"
#include "web/sign_in/login_throttle.h"
#include "web/sign_in/session_store.h"
#include "web/web_options.h"

namespace velkor {
namespace {

using Json = nlohmann::json;

// Each row goes through checked_web_args and is judged by whether a value comes back. The refused
// rows differ from a passing one in a single respect where they can, such as an added key, a
// number in place of text or a malformed id, so a failure points at one rule.
TEST(WebCommands, OnlyTheReadingCommandsWithExactlyTheirKeysPass) {
  const std::string station(32, 'a');
  struct Case {
    const char* name;
    Json args;
    bool passes;
  };
  // nlohmann::json reads a braced list as an object when its elements are pairs led by a string,
  // which is why arguments without keys are spelled Json::object(). Thirty-two 'a's pass as
  // stationId and thirty-two 'G's do not, so length alone does not decide. A 201-character query
  // is refused, and so are the ids 0 and 3.5.
  const Case cases[] = {
      {"search_history", {{"query", "A/1"}, {"dateFrom", "2026-01-01"}, {"dateTo", ""}}, true},
      {"search_history", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}, {"filePath", "/etc/passwd"}}, false},
      {"search_history", {{"query", ""}, {"dateFrom", "../etc"}, {"dateTo", ""}}, false},
      {"search_history", {{"query", 5}, {"dateFrom", ""}, {"dateTo", ""}}, false},
      {"search_history", {{"query", std::string(201, 'x')}, {"dateFrom", ""}, {"dateTo", ""}}, false},
      {"dashboard_stats", Json::object(), true},
      {"dashboard_stats", {{"saveDir", "/tmp"}}, false},
      {"disk_space", Json::object(), true},
      {"locate_clip", {{"stationId", station}, {"id", 7}}, true},
      {"locate_clip", {{"stationId", ""}, {"id", 7}}, true},
      {"locate_clip", {{"stationId", "../../etc/passwd"}, {"id", 7}}, false},
      {"locate_clip", {{"stationId", std::string(32, 'G')}, {"id", 7}}, false},
      {"verify_clip", {{"stationId", station}, {"id", "/etc/passwd"}}, false},
      {"verify_clip", {{"stationId", station}, {"id", 0}}, false},
      {"verify_recording", {{"id", 3}}, true},
      {"verify_recording", {{"id", 3.5}}, false},
      {"clear_history", Json::object(), false},
      {"save_settings", {{"settings", Json::object()}}, false},
      {"disk_space_for_recording", Json::object(), false},
      {"export_evidence_zip", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}}, false},
      {"search_history", Json::array(), false},
  };
  for (const Case& c : cases) {
    auto checked = checked_web_args(c.name, c.args);
    EXPECT_EQ(static_cast<bool>(checked), c.passes) << c.name << " " << c.args.dump();
    if (checked) {
      // Comparing parsed values instead of text keeps key order and spacing out of the check.
      EXPECT_EQ(Json::parse(*checked), c.args) << "passed on unchanged";
    }
  }
  // The name must match as a whole: disk_space passes in the table above while
  // disk_space_for_recording does not.
  EXPECT_FALSE(web_command_allowed("clear_history_and_files"));
  EXPECT_TRUE(web_command_allowed("search_history"));
}

TEST(WebCommands, RowIdsAreDecimalDigitsOnly) {
  EXPECT_EQ(*parse_row_id("42"), 42);
  // The last value has twenty digits and exceeds even an unsigned 64-bit integer, so overflow has
  // to be refused, not wrapped or clamped. The signed, spaced and exponent forms are ones that
  // lenient number parsers would take.
  for (const char* bad : {"", "0", "-1", "+1", "1e3", " 1", "1/", "../1", "99999999999999999999"}) {
    EXPECT_FALSE(parse_row_id(bad)) << bad;
  }
}

TEST(WebHistory, AReadOnlyConnectionRefusesEveryWriteAndLeavesTheFileAlone) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("velkor-web-ro-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The inner scope destroys the writable handle before the file's time is read, so that work
    // done on closing cannot be mistaken for a write by the reader.
    auto db = open_history_db(dir);
    ASSERT_TRUE(db);
    NewRecord row;
    row.order_no = "SO-1";
    row.file_path = "/clips/SO-1.mp4";
    row.started_at = "2026-12-15T10:00:00+07:00";
    row.scan_method = "scanner";
    ASSERT_TRUE(insert_record(**db, row));
  }
  const auto before = std::filesystem::last_write_time(dir / "history.db");
  auto ro = open_history_db_read_only(dir);
  ASSERT_TRUE(ro);
  auto found = query_records(**ro, HistoryFilter{"SO", "", ""});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 1u);
  NewRecord another;
  another.order_no = "SO-2";
  EXPECT_FALSE(insert_record(**ro, another));
  // Raw SQL goes around insert_record, so this refusal must come from the connection itself and
  // not from a check in the helper.
  EXPECT_NE(sqlite3_exec((*ro)->handle(), "DELETE FROM records", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(std::filesystem::last_write_time(dir / "history.db"), before);
  EXPECT_FALSE(open_history_db_read_only(dir / "missing"));
  std::filesystem::remove_all(dir);
}

TEST(WebSignIn, FailuresFromOneAddressWaitLongerEachTimeAndOthersDoNot) {
  LoginThrottle throttle;
  EXPECT_EQ(throttle.wait_seconds("10.0.0.5"), 0);
  throttle.failed("10.0.0.5");
  EXPECT_EQ(throttle.wait_seconds("10.0.0.5"), 1);
  throttle.failed("10.0.0.5");
  EXPECT_EQ(throttle.wait_seconds("10.0.0.5"), 2);
  EXPECT_EQ(throttle.wait_seconds("10.0.0.6"), 0);
  // Two failures are already counted, so starting at 2 brings the total to exactly
  // kFailuresBeforeLockout.
  for (int i = 2; i < LoginThrottle::kFailuresBeforeLockout; ++i) throttle.failed("10.0.0.5");
  // The bound is 840 seconds, and asking for more than that instead of an exact figure tolerates
  // time passing during the test.
  EXPECT_GT(throttle.wait_seconds("10.0.0.5"), 14 * 60);
  throttle.succeeded("10.0.0.5");
  EXPECT_EQ(throttle.wait_seconds("10.0.0.5"), 0);
}

TEST(WebSignIn, SessionsAreFoundInTheCookieHeaderAndEndAtSignOut) {
  SessionStore sessions(std::chrono::seconds(60));
  const std::string token = sessions.open();
  ASSERT_EQ(token.size(), 64u);
  EXPECT_TRUE(sessions.valid(token));
  // One extra character makes 65, which catches a lookup that compares only the first 64.
  EXPECT_FALSE(sessions.valid(token + "0"));
  EXPECT_EQ(session_token_of("a=1; velkor_session=" + token + "; b=2"), token);
  // The cookie's name ends in velkor_session, so a plain substring search would wrongly find a
  // token here.
  EXPECT_FALSE(session_token_of("xvelkor_session=abc"));
  sessions.close(token);
  EXPECT_FALSE(sessions.valid(token));
  // The search wants these attributes adjacent and in this order, so reordering them in
  // session_cookie fails the test.
  EXPECT_NE(session_cookie(token, std::chrono::seconds(43200)).find("HttpOnly; Secure; SameSite=Strict"),
            std::string::npos);
}

TEST(WebOptionsTest, PlainHttpOnlyOnLoopbackAndSessionsNeverLongerThanTwelveHours) {
  EXPECT_TRUE(parse_web_options({"--plain-http", "--listen", "127.0.0.1"}));
  EXPECT_TRUE(parse_web_options({"--plain-http", "--listen", "::1"}));
  // Without --listen the same flag is refused, so the default address does not count as loopback.
  EXPECT_FALSE(parse_web_options({"--plain-http"}));
  EXPECT_FALSE(parse_web_options({"--plain-http", "--listen", "192.168.1.2"}));
  EXPECT_FALSE(parse_web_options({"--cert", "a.pem"}));
  // Twelve hours are 43200 seconds, so this is one second over the limit.
  EXPECT_FALSE(parse_web_options({"--session-lifetime", "43201"}));
  EXPECT_EQ(parse_web_options({"--session-lifetime", "60"})->session_seconds, 60);
  // TCP ports end at 65535.
  EXPECT_FALSE(parse_web_options({"--port", "70000"}));
  EXPECT_FALSE(parse_web_options({"--what"}));
}

}  // namespace
}  // namespace velkor
