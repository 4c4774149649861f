#pragma once
// Shared fixtures: a fresh temporary directory, a fixed time zone and clock,
// and an AppState started on a real history.db in that directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "app/startup.h"
#include "commands/dispatcher.h"
#include "platform/clock.h"

namespace velkor::testing {

inline std::filesystem::path make_temp_dir(const std::string& tag) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             ("velkor-test-" + tag + "-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

inline void set_time_zone(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

// A started application on a temporary data directory, in the Bangkok zone
// (+07:00), with a clock the test can move.
class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    set_time_zone("Asia/Bangkok");
    dir_ = make_temp_dir("app");
    data_dir_ = dir_ / "data";
    auto outcome = run_startup_hook(clock_, data_dir_);
    ASSERT_FALSE(outcome.error) << outcome.error->fatal_text();
    state_ = std::move(outcome.state);
  }
  void TearDown() override {
    state_.reset();
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }

  CommandReply call(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    return dispatch_command(state_.get(), name, args.dump());
  }
  CommandReply call_text(std::string_view name, std::string_view args_json) {
    return dispatch_command(state_.get(), name, args_json);
  }
  // The result's JSON, failing the test when the call was rejected.
  nlohmann::json ok(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.ok()) << name << ": " << reply.text;
    return reply.ok() ? nlohmann::json::parse(reply.text) : nlohmann::json();
  }

  FixedClock clock_{utc_time_point(2024, 5, 23, 5, 0, 0)};  // 12:00 in Bangkok
  std::filesystem::path dir_;
  std::filesystem::path data_dir_;
  std::unique_ptr<AppState> state_;
};

}  // namespace velkor::testing
