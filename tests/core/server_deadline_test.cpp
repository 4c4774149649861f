// The shared history server can fail any way it likes and the station never
// waits for it: a server that goes silent (behind a proxy that holds every
// byte and answers nothing), and another station's login that holds a lock,
// leave searches and the Dashboard answering from the station's own rows
// within two seconds and saves as quick as ever; once the server answers
// again the rows filed meanwhile arrive exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "../support/silent_proxy.h"
#include "../support/temp_postgres.h"
#include "answer_time.h"
#include "shared_history/pg_connection.h"
#include "shared_history/server_history.h"
#include "test_station.h"

namespace velkor::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class ServerDeadlineTest : public TempPostgresSuite {
 protected:
  void SetUp() override {
    auto admin = PgConnection::open(server_->uri(), 5);
    ASSERT_TRUE(admin) << admin.error();
    admin_ = std::move(*admin);
    ASSERT_TRUE(ensure_server_schema(*admin_));
    ASSERT_TRUE(admin_->exec("TRUNCATE shared_records"));
  }
  std::int64_t count(const std::string& sql, const std::vector<PgParam>& params = {}) {
    auto result = admin_->exec(sql, params);
    EXPECT_TRUE(result) << sql << ": " << result.error();
    return result ? result->integer(0, 0) : -1;
  }
  static std::set<std::string> orders_of(const json& rows) {
    std::set<std::string> out;
    for (const auto& r : rows) out.insert(r["order_no"].get<std::string>());
    return out;
  }
  std::unique_ptr<PgConnection> admin_;
};

TEST_F(ServerDeadlineTest, SilentServerLeavesSearchDashboardAndSavesOnTimeAndRowsArriveOnceAfter) {
  SilentProxy proxy(server_->port());
  TestStation other("B", server_->uri());
  TestStation a("A", proxy.uri_for(server_->uri()));
  a.with_station_limits();
  other.save("SO-B1");
  a.save("SO-A1");
  ASSERT_TRUE(other.push());
  ASSERT_TRUE(a.push());
  // With the server up: both stations' rows.
  EXPECT_EQ(orders_of(a.search()), (std::set<std::string>{"SO-A1", "SO-B1"}));
  EXPECT_EQ(a.ok("dashboard_stats")["total_records"], 2);
  const auto save_up = time_taken([&] { a.save("SO-A2"); });

  proxy.go_silent();
  // A search as the page's thread of server reads runs it, and a save
  // meanwhile: the save never waits for the search.
  std::future<json> searching = std::async(std::launch::async, [&] { return a.search(); });
  std::this_thread::sleep_for(100ms);
  const auto save_during_search = time_taken([&] { a.save("SO-A3"); });
  const auto search_started = Clock::now();
  const json found = searching.get();
  EXPECT_LT(Clock::now() - search_started, kServerAnswerBound);
  EXPECT_EQ(orders_of(found), (std::set<std::string>{"SO-A1", "SO-A2", "SO-A3"}));
  // The page's notice: other stations' rows are not shown for now.
  EXPECT_EQ(a.ok("shared_history_status")["connected"], false);
  // After the timed-out search: the Dashboard, another search and a save.
  json stats;
  EXPECT_LT(time_taken([&] { stats = a.ok("dashboard_stats"); }), kServerAnswerBound);
  EXPECT_EQ(stats["total_records"], 3);
  EXPECT_FALSE(stats.contains("by_station"));
  EXPECT_LT(time_taken([&] { EXPECT_EQ(a.search("SO-B").size(), 0u); }), kServerAnswerBound);
  const auto save_after_search = time_taken([&] { a.save("SO-A4"); });
  // As quick as with the server up: a margin for a machine that runs every
  // suite at once, still below the 1.4 s a save queued behind the search
  // (started 100 ms before it, given up after 1.5 s) would add.
  for (const auto taken : {save_during_search, save_after_search}) EXPECT_LT(taken, save_up + 1200ms);
  // The pusher gives up on the silent server within its own limits.
  EXPECT_FALSE(a.state->shared->flush(1s));

  proxy.answer_again();
  for (int i = 0; i < 40 && count("SELECT COUNT(*) FROM shared_records") < 5; ++i) {
    (void)a.state->shared->flush(5s);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM shared_records"), 5);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT (station_id, local_id)) FROM shared_records"), 5);
  // The next search after the short pause reads the server again.
  json again;
  for (int i = 0; i < 80 && orders_of(again).count("SO-B1") == 0; ++i) {
    std::this_thread::sleep_for(100ms);
    again = a.search();
  }
  EXPECT_EQ(orders_of(again), (std::set<std::string>{"SO-A1", "SO-A2", "SO-A3", "SO-A4", "SO-B1"}));
  EXPECT_EQ(a.ok("shared_history_status")["connected"], true);
}

TEST_F(ServerDeadlineTest, ConnectingToASilentServerEndsOnTime) {
  SilentProxy proxy(server_->port());
  proxy.go_silent();
  const PgLimits limits{500ms, 500ms, 500ms};
  Result<std::unique_ptr<PgConnection>> opened = fail("");
  EXPECT_LT(time_taken([&] { opened = PgConnection::open(proxy.uri_for(server_->uri()), limits); }),
            kServerAnswerBound);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), kServerTooSlowMessage);
  // A station configured with it from the start: its first search too.
  TestStation a("A", proxy.uri_for(server_->uri()));
  a.with_station_limits();
  a.save("SO-A1");
  json found;
  EXPECT_LT(time_taken([&] { found = a.search(); }), kServerAnswerBound);
  EXPECT_EQ(found.size(), 1u);
}

TEST_F(ServerDeadlineTest, AStatementCutShortIsCancelledOnTheServer) {
  auto opened = PgConnection::open(server_->uri(), PgLimits{2s, 300ms, 300ms});
  ASSERT_TRUE(opened) << opened.error();
  // The server's own limit answers first, with its words.
  const auto slept = (*opened)->exec("SELECT pg_sleep(5)");
  ASSERT_FALSE(slept);
  EXPECT_NE(slept.error().find("statement timeout"), std::string::npos) << slept.error();
  // A whole exchange's deadline is this client's: the statement is dropped
  // and cancelled on the server.
  auto long_one = PgConnection::open(server_->uri(), PgLimits{2s, 10s, 1s});
  ASSERT_TRUE(long_one);
  (*long_one)->set_deadline(Clock::now() + 300ms);
  const auto cut = (*long_one)->exec("SELECT pg_sleep(8), 'velkor-cut-short'");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), kServerTooSlowMessage);
  EXPECT_TRUE((*long_one)->broken());
  std::int64_t running = 1;
  for (int i = 0; i < 50 && running > 0; ++i) {
    std::this_thread::sleep_for(100ms);
    running = count(
        "SELECT COUNT(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%velkor-cut-short%' "
        "AND pid <> pg_backend_pid()");
  }
  EXPECT_EQ(running, 0);
}

}  // namespace
}  // namespace velkor::testing
