// reveal_in_folder on Linux against a private session bus: a stand-in file
// manager receives ShowItems with the file's URI; without one, xdg-open is
// started on the folder; without either, the system's text.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recordings_support.h"

extern char** environ;

namespace velkor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Waits for a file that another process writes; the bound only keeps a
// broken run from hanging.
bool wait_for_file(const fs::path& p) {
  for (int i = 0; i < 600 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return fs::exists(p);
}

pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

class RevealInFolderTest : public ::testing::Test {
 protected:
  // One private bus for the suite: the process keeps its session-bus
  // connection once made.
  static void SetUpTestSuite() {
    const std::string out = capture("dbus-daemon --session --fork --print-address=1 --print-pid=1");
    const auto newline = out.find('\n');
    ASSERT_NE(newline, std::string::npos) << out;
    bus_address_ = out.substr(0, newline);
    bus_pid_ = std::stoi(out.substr(newline + 1));
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_address_ = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    bus_pid_ = 0;
    if (old_address_) ::setenv("DBUS_SESSION_BUS_ADDRESS", old_address_->c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  void SetUp() override {
    dir_ = make_temp_dir("reveal");
    tools_ = dir_ / "tools";
    fs::create_directories(tools_);
    // xdg-open stand-in: records its arguments.
    write_file(tools_ / "xdg-open", "#!/bin/sh\nPATH=/usr/bin:/bin\nfor a in \"$@\"; do echo \"$a\"; done > '" +
                                        (dir_ / "xdg-open.args.tmp").string() + "'\nmv '" +
                                        (dir_ / "xdg-open.args.tmp").string() + "' '" +
                                        (dir_ / "xdg-open.args").string() + "'\n");
    fs::permissions(tools_ / "xdg-open", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static CommandReply reveal(const std::string& path) {
    return dispatch_command(nullptr, "reveal_in_folder", json{{"filePath", path}}.dump());
  }

  static inline std::string bus_address_;
  static inline pid_t bus_pid_ = 0;
  static inline std::optional<std::string> old_address_;
  fs::path dir_;
  fs::path tools_;
};

TEST_F(RevealInFolderTest, FileManagerOnTheBusShowsTheFileSelected) {
  const fs::path calls = dir_ / "calls.jsonl";
  const pid_t fm =
      spawn({"/usr/bin/python3", std::string(VELKOR_TEST_SOURCE_DIR) + "/support/recordings_fake_file_manager.py",
             calls.string(), (dir_ / "ready").string()});
  ASSERT_GT(fm, 0);
  ASSERT_TRUE(wait_for_file(dir_ / "ready"));
  ScopedEnv path("PATH", tools_.string());

  const auto reply = reveal("/tmp/clips dir/ก 1.mp4");
  stop(fm);
  ASSERT_TRUE(reply.ok()) << reply.text;
  EXPECT_EQ(reply.text, "null");
  EXPECT_EQ(
      json::parse(read_file(calls)),
      (json{{"method", "ShowItems"}, {"uris", {"file:///tmp/clips%20dir/%E0%B8%81%201.mp4"}}, {"startup_id", ""}}));
  EXPECT_FALSE(fs::exists(dir_ / "xdg-open.args"));
}

TEST_F(RevealInFolderTest, WithoutFileManagerXdgOpenGetsTheFolder) {
  ScopedEnv path("PATH", tools_.string());
  // The path is not tested: a file that does not exist is handed on too.
  const auto reply = reveal("/tmp/clips dir/gone.mp4");
  ASSERT_TRUE(reply.ok()) << reply.text;
  EXPECT_EQ(reply.text, "null");
  ASSERT_TRUE(wait_for_file(dir_ / "xdg-open.args"));
  EXPECT_EQ(read_file(dir_ / "xdg-open.args"), "/tmp/clips dir\n");
}

TEST_F(RevealInFolderTest, NothingToStartGivesTheSystemText) {
  ScopedEnv path("PATH", "");
  const auto reply = reveal("/tmp/x.mp4");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.text, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velkor::testing
