// The data directory is the station user's alone: created 0700, every file
// the app writes in it 0600 (a rewrite too), and an older directory of 0755
// and 0644 tightened at start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "recordings_support.h"

namespace velkor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

unsigned mode_of(const fs::path& p) {
  return static_cast<unsigned>(fs::symlink_status(p).permissions() & fs::perms::mask);
}

// Every file and folder below the data directory with a mode other than the
// owner-only one, as "path 0644" texts.
std::vector<std::string> open_to_others(const fs::path& data_dir) {
  std::vector<std::string> out;
  auto check = [&](const fs::path& p) {
    const unsigned want = fs::is_directory(p) ? 0700 : 0600;
    if (mode_of(p) != want) {
      char text[8];
      std::snprintf(text, sizeof text, "%04o", mode_of(p));
      out.push_back(fs::relative(p, data_dir.parent_path()).string() + " " + text);
    }
  };
  check(data_dir);
  for (fs::recursive_directory_iterator it(data_dir), end; it != end; ++it) {
    // The web view's own profile is closed by its folder.
    if (it->path().filename() == "webview") it.disable_recursion_pending();
    check(it->path());
  }
  return out;
}

class PrivateDataTest : public AppFixture {
 protected:
  void restart() {
    state_.reset();
    auto outcome = run_startup_hook(clock_, data_dir_);
    ASSERT_FALSE(outcome.error) << outcome.error->fatal_text();
    state_ = std::move(outcome.state);
  }
  void record_one(const std::string& order_no) {
    const std::string id = ok("begin_recording", {{"orderNo", order_no},
                                                  {"scanMethod", "scanner"},
                                                  {"operator", ""},
                                                  {"mimeType", "video/webm"},
                                                  {"ext", "webm"}})
                               .get<std::string>();
    ok("append_recording", {{"recordingId", id}, {"piece", base64("not really a clip")}});
  }
};

TEST_F(PrivateDataTest, EveryFileTheAppWritesIsTheOwnersAlone) {
  ::umask(022);
  EXPECT_EQ(open_to_others(data_dir_), std::vector<std::string>{});  // after start: the folder and history.db

  ok("save_settings", {{"settings", {{"saveDir", (dir_ / "clips").string()}, {"stampNote", "x"}}}});
  ok("save_station_settings",
     {{"settings",
       {{"stationName", "Station 1"}, {"historyServer", "postgresql://velkor:secret@127.0.0.1:1/velkor"}}}});
  record_one("SO-1");                                                            // a journal: its description and media
  ok("export_evidence_zip", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}});  // station.key
  EXPECT_TRUE(fs::exists(data_dir_ / "station.json"));
  EXPECT_TRUE(fs::exists(data_dir_ / "station.key"));
  EXPECT_EQ(open_to_others(data_dir_), std::vector<std::string>{});

  // A rewrite of a file someone opened up is closed again.
  fs::permissions(data_dir_ / "settings.json", fs::perms(0644), fs::perm_options::replace);
  ok("save_settings", {{"settings", {{"saveDir", (dir_ / "clips").string()}}}});
  EXPECT_EQ(mode_of(data_dir_ / "settings.json"), 0600u);
}

TEST_F(PrivateDataTest, AnOlderDataDirectoryIsTightenedAtStart) {
  ok("save_settings", {{"settings", {{"saveDir", (dir_ / "clips").string()}}}});
  record_one("SO-2");
  state_.reset();
  // As an older version left it.
  for (fs::recursive_directory_iterator it(data_dir_), end; it != end; ++it) {
    fs::permissions(it->path(), fs::perms(it->is_directory() ? 0755 : 0644), fs::perm_options::replace);
  }
  fs::permissions(data_dir_, fs::perms(0755), fs::perm_options::replace);
  fs::create_directories(data_dir_ / "webview" / "Default");
  fs::permissions(data_dir_ / "webview", fs::perms(0755), fs::perm_options::replace);
  ASSERT_NE(open_to_others(data_dir_), std::vector<std::string>{});

  restart();
  EXPECT_EQ(open_to_others(data_dir_), std::vector<std::string>{});
  // The history is still the same file, readable as before.
  EXPECT_EQ(ok("recover_recordings")["unplayable"], 1);
}

}  // namespace
}  // namespace velkor::testing
