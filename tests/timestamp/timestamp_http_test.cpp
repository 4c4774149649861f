// A station with the app's own HTTP client stamping its clips at a local
// time-stamping authority over HTTP: an authority out of service and back,
// and a station clock ten minutes off (this program run under faketime).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "../support/test_tsa.h"
#include "app/startup.h"
#include "commands/dispatcher.h"
#include "history/queues/timestamp_queue.h"
#include "test_support.h"
#include "update/qt_http_post.h"

namespace velkor::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

// The authority is shared by a whole suite, because making its keys and starting its server is
// slow, while each test gets a fresh data folder and app state. Tests act through
// dispatch_command, as `ok` and `save` do, and reach into the state only for the stamper.
class StampingStation : public ::testing::Test {
 protected:
  // StationClock inherits this too, so each of the two suites makes its own authority in the same
  // static pointer and deletes it at its end.
  static void SetUpTestSuite() {
    tsa_ = new TestTsa();
    tsa_->serve();
  }
  static void TearDownTestSuite() {
    delete tsa_;
    tsa_ = nullptr;
  }
  void SetUp() override {
    set_time_zone("Asia/Bangkok");
    dir_ = make_temp_dir("stamping");
    // The mode lives in a file of the shared authority and outlasts a test, so one that ended with
    // "down" would otherwise spoil the next.
    tsa_->set_mode("ok");
    auto outcome = run_startup_hook(system_clock(), dir_ / "data", update::qt_http_post);
    ASSERT_FALSE(outcome.error) << outcome.error->fatal_text();
    state_ = std::move(outcome.state);
    // The address can be set only now: its port is the one the server wrote to its port file
    // during serve().
    ok("save_settings", {{"settings",
                          {{"saveDir", (dir_ / "clips").string()},
                           {"timestampAuthorities", tsa_->url()},
                           {"timestampCaFile", tsa_->ca_file()}}}});
  }
  void TearDown() override {
    // The app state goes first, so that nothing it owns still uses the data folder when that is
    // removed.
    state_.reset();
    fs::remove_all(dir_);
  }
  // A refused command is recorded as a failure but does not end the test; the caller then gets a
  // null JSON value.
  json ok(std::string_view name, const json& args = json::object()) {
    auto reply = dispatch_command(state_.get(), name, args.dump());
    EXPECT_TRUE(reply.ok()) << name << ": " << reply.text;
    return reply.ok() ? json::parse(reply.text) : json();
  }
  // `byte` becomes the fourth byte of the clip, so clips saved with different values differ in
  // content.
  json save(const std::string& order_no, int byte) {
    return ok("save_recording", {{"orderNo", order_no},
                                 {"bytes", {0, 0, 0, byte, 1, 2, 3}},
                                 {"ext", "mp4"},
                                 {"durationSec", 7},
                                 {"scanMethod", "scanner"},
                                 {"operator", "Somchai"}});
  }

  static TestTsa* tsa_;
  fs::path dir_;
  std::unique_ptr<AppState> state_;
};
TestTsa* StampingStation::tsa_ = nullptr;

TEST_F(StampingStation, ClipsWaitWhileTheAuthorityIsOutOfServiceAndAreEachStampedOnceOverHttp) {
  tsa_->set_mode("down");
  // The authority counts over its whole life, so only the difference belongs to this test.
  const int granted_before = tsa_->granted();
  const auto first = save("SO-1", 1);
  const auto second = save("SO-2", 2);
  EXPECT_FALSE(state_->stamper->flush(30s));
  auto status = ok("timestamp_status");
  EXPECT_EQ(status["waiting"], 2);
  EXPECT_NE(status["error"].get<std::string>().find(tsa_->url()), std::string::npos) << status;

  tsa_->set_mode("ok");
  // Without this the result could depend on how long the stamper pauses after the failed attempt.
  state_->stamper->retry_now();
  ASSERT_TRUE(state_->stamper->flush(30s));
  // Exactly two: the attempts made while it was down were granted nothing, and no clip was stamped
  // twice.
  EXPECT_EQ(tsa_->granted() - granted_before, 2);
  for (const auto& row : {first, second}) {
    const auto checked = ok("verify_recording", {{"id", row["id"]}});
    EXPECT_EQ(checked["timestamp"]["state"], "stamped") << checked;
    EXPECT_EQ(checked["timestamp"]["authority"], TestTsa::kAuthorityName);
  }
  status = ok("timestamp_status");
  EXPECT_EQ(status["stamped"], 2);
  EXPECT_EQ(status["clock_wrong"], false);
}

// Run by the test `timestamp_clock_ten_minutes_ahead` under faketime.
class StationClock : public StampingStation {};

TEST_F(StationClock, TenMinutesAheadOfTheAuthorityIsReportedAndTheRowKeepsBothTimes) {
  const char* ahead = std::getenv("VELKOR_CLOCK_AHEAD_SEC");
  // Both are needed: FAKETIME shows that the clock is shifted, and the other variable says by how
  // many seconds. The authority's programs run without faketime, so the shift appears as an offset
  // between the two.
  if (ahead == nullptr || std::getenv("FAKETIME") == nullptr) GTEST_SKIP() << "runs under faketime only";
  const auto row = save("SO-10", 10);
  ASSERT_TRUE(state_->stamper->flush(30s));
  const auto status = ok("timestamp_status");
  ASSERT_FALSE(status["clock_offset_sec"].is_null()) << status;
  const std::int64_t offset = status["clock_offset_sec"];
  // The offset is positive when the station is ahead. The 15 s leave room for the time between
  // filing and stamping: for 600 s ahead, 585 to 615 pass.
  EXPECT_NEAR(offset, std::atoll(ahead), 15) << status;
  EXPECT_EQ(status["clock_wrong"], true);

  // The row: the station's time at filing, and the token's time beside it.
  const auto stamp = ok("verify_recording", {{"id", row["id"]}})["timestamp"];
  EXPECT_EQ(stamp["clock_offset_sec"], offset);
  EXPECT_NE(stamp["station_at"], stamp["stamped_at"]);
  EXPECT_FALSE(row["started_at"].get<std::string>().empty());
}

}  // namespace
}  // namespace velkor::testing
