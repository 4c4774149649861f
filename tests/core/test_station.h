#pragma once
// One packing station for the tests of several stations: its own data
// directory, a save folder (its own or one the stations share), an optional
// archive folder and an optional shared history server.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "../support/temp_postgres.h"
#include "app/app_state.h"
#include "app/startup.h"
#include "commands/dispatcher.h"
#include "history/queues/outbox.h"
#include "platform/clock.h"
#include "test_support.h"

namespace velkor::testing {

struct TestStation {
  struct Folders {
    std::filesystem::path save;     // empty: a folder of its own
    std::filesystem::path archive;  // empty: none
  };
  TestStation(const std::string& name, const std::string& server_uri, const Folders& folders = {}) {
    using nlohmann::json;
    dir = make_temp_dir("station");
    std::filesystem::create_directories(dir / "data");
    save_dir = folders.save.empty() ? dir / "clips" : folders.save;
    std::filesystem::create_directories(save_dir);
    write_file(dir / "data" / "settings.json", json{{"saveDir", save_dir.string()}}.dump());
    write_file(dir / "data" / "station.json", json{{"stationName", name}, {"historyServer", server_uri}}.dump());
    if (!folders.archive.empty()) {
      write_file(dir / "data" / "archive.json", json{{"archiveDir", folders.archive.string()}}.dump());
    }
    auto outcome = run_startup_hook(clock, dir / "data");
    if (outcome.error) throw std::runtime_error(outcome.error->fatal_text());
    state = std::move(outcome.state);
    state->archiver->set_pace({});
    // The server's answer is what most tests look at: on a machine that
    // runs every suite at once a read may take longer than a station waits.
    state->shared->set_read_limit(std::chrono::seconds(30));
  }
  // For the tests of a server that does not answer: the station's own wait.
  void with_station_limits() { state->shared->set_read_limit(SharedHistory::kReadLimit); }
  ~TestStation() {
    state.reset();
    std::filesystem::remove_all(dir);
  }
  TestStation(const TestStation&) = delete;
  TestStation& operator=(const TestStation&) = delete;

  std::filesystem::path data_dir() const { return dir / "data"; }
  void set_server(const std::string& uri, const std::string& name) {
    write_file(data_dir() / "station.json", nlohmann::json{{"stationName", name}, {"historyServer", uri}}.dump());
    state->shared->nudge();
  }
  CommandReply call(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    return dispatch_command(state.get(), name, args.dump());
  }
  nlohmann::json ok(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.ok()) << name << ": " << reply.text;
    return reply.ok() ? nlohmann::json::parse(reply.text) : nlohmann::json();
  }
  // A clip of its own bytes (`byte` tells two clips apart).
  nlohmann::json save(const std::string& order_no, int byte = 24) {
    return ok("save_recording", {{"orderNo", order_no},
                                 {"bytes", {0, 0, 0, byte, 1, 2, 3}},
                                 {"ext", "mp4"},
                                 {"durationSec", 7},
                                 {"scanMethod", "scanner"},
                                 {"operator", "Somchai"}});
  }
  nlohmann::json search(const std::string& query = "") {
    return ok("search_history", {{"query", query}, {"dateFrom", ""}, {"dateTo", ""}});
  }
  bool push() { return state->shared->flush(std::chrono::seconds(20)); }
  std::string station_id() {
    auto db = state->db.lock();
    return history_station_id(*db).value();
  }

  FixedClock clock{utc_time_point(2024, 5, 23, 5, 0, 0)};
  std::filesystem::path dir;
  std::filesystem::path save_dir;
  std::unique_ptr<AppState> state;
};

// A suite with one real PostgreSQL server for all its tests (in Bangkok's
// time zone, as the stations' clocks).
class TempPostgresSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_time_zone("Asia/Bangkok");
    server_ = new TempPostgres();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static inline TempPostgres* server_ = nullptr;
};

}  // namespace velkor::testing
