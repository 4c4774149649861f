// Room on the disks, through the commands with the free-space reading
// replaced: the warning and floor levels for one disk or two, the rate they
// are reckoned with, the days left, and the opt-in deletion of the oldest
// clips (never one under 7 days old). One check reads the real disks.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/app_state.h"
#include "base/utf8_path.h"
#include "history/history_db.h"
#include "recordings/space_check.h"
#include "test_support.h"

namespace velkor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kMiB = 1ull << 20;

class DiskSpaceTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    save_dir_ = dir_ / "clips";
    settings_ = {{"saveDir", save_dir_.string()}};
    save_settings();
    // Paths under the save folder are on the "clips" disk, all else on "system".
    state_->disk_space = [this](const fs::path& p) -> Result<DiskSpace> {
      const bool clips = path_to_utf8(p).starts_with(path_to_utf8(save_dir_));
      if (clips && clips_unreadable_) return fail("Input/output error (os error 5)");
      const std::string volume = clips && !same_disk_ ? "clips" : "system";
      return DiskSpace{volume == "clips" ? clips_free_ : system_free_, 500 * kGiB, volume};
    };
  }
  void save_settings() { ok("save_settings", {{"settings", settings_}}); }

  void add_clip(const std::string& started_at, double size_mb, std::int64_t seconds, bool with_file = false) {
    NewRecord row;
    row.order_no = "SO-" + std::to_string(++rows_);
    row.file_path = path_to_utf8(save_dir_ / (row.order_no + ".mp4"));
    row.started_at = started_at;
    row.duration_sec = seconds;
    row.file_size_mb = size_mb;
    row.scan_method = "scanner";
    if (with_file) {
      fs::create_directories(save_dir_);
      write_file(save_dir_ / (row.order_no + ".mp4"), "clip");
    }
    ASSERT_TRUE(insert_record(*state_->db.lock(), row));
  }

  fs::path save_dir_;
  json settings_;
  std::uint64_t clips_free_ = 100 * kGiB;
  std::uint64_t system_free_ = 100 * kGiB;
  bool same_disk_ = false;
  bool clips_unreadable_ = false;
  int rows_ = 0;
};

TEST_F(DiskSpaceTest, LevelsOfOneDiskOrTwo) {
  // 3 Mbit/s and no time limit: a clip is reckoned at 15 minutes, 337.5 MB.
  const std::uint64_t clip = 337'500'000;
  const std::uint64_t floor = clip + 64 * kMiB;
  struct Case {
    const char* name;
    std::uint64_t clips_free;
    std::uint64_t system_free;
    bool same_disk;
    const char* level;
  };
  const Case cases[] = {
      {"plenty on both", 100 * kGiB, 100 * kGiB, false, "ok"},
      {"save folder under 2 GB warns", 2 * kGiB - 1, 100 * kGiB, false, "warning"},
      {"data directory under 2 GB warns", 100 * kGiB, 2 * kGiB - 1, false, "warning"},
      {"save folder just over its floor", floor, 100 * kGiB, false, "warning"},
      {"save folder under its floor", floor - 1, 100 * kGiB, false, "floor"},
      {"data directory under its floor", 100 * kGiB, floor - 1, false, "floor"},
      // One disk holds the journal and the MP4 made from it.
      {"one disk with room for one clip only", 100 * kGiB, floor + 1, true, "floor"},
      {"one disk with room for both", 100 * kGiB, 2 * floor, true, "warning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clips_free_ = c.clips_free;
    system_free_ = c.system_free;
    same_disk_ = c.same_disk;
    const json report = ok("disk_space");
    EXPECT_EQ(report["level"], c.level);
    EXPECT_EQ(report["same_disk"], c.same_disk);
    EXPECT_EQ(report["warning_bytes"], 2 * kGiB);
    EXPECT_EQ(report["bytes_per_second"], 375'000);
  }
}

TEST_F(DiskSpaceTest, RateComesFromTheBitRateThenRecentClipsAndSetsTheLevels) {
  // An hour at 10 Mbit/s is 4.5 GB: the warning comes that much earlier.
  settings_["videoBitrateKbps"] = 10000;
  settings_["autoStopSec"] = 120;
  save_settings();
  json report = ok("disk_space");
  EXPECT_EQ(report["bytes_per_second"], 1'250'000);
  EXPECT_EQ(report["warning_bytes"], 4'500'000'000u);
  EXPECT_EQ(report["save_dir"]["floor_bytes"], 150'000'000 + 64 * kMiB);

  // Automatic bit rate: what the last week's clips took per second.
  settings_["videoBitrateKbps"] = 0;
  save_settings();
  add_clip("2024-05-22T10:00:00+07:00", 100.0, 200);
  add_clip("2024-05-20T10:00:00+07:00", 50.0, 100);
  add_clip("2024-05-01T10:00:00+07:00", 999.0, 1);  // older than a week
  report = ok("disk_space");
  EXPECT_EQ(report["bytes_per_second"], 524'288);
  EXPECT_EQ(report["bytes_per_day"], std::llround(150.0 * kMiB / 7));
  EXPECT_EQ(report["days_left"], static_cast<std::int64_t>(100.0 * kGiB / (150.0 * kMiB / 7)));
}

TEST_F(DiskSpaceTest, UnreadableOrUnsetFoldersNeverStopAPacker) {
  clips_unreadable_ = true;
  json report = ok("disk_space");
  EXPECT_EQ(report["level"], "ok");
  EXPECT_TRUE(report["save_dir"]["available_bytes"].is_null());
  EXPECT_EQ(report["save_dir"]["error"], "Input/output error (os error 5)");
  EXPECT_TRUE(report["days_left"].is_null());

  settings_["saveDir"] = "";
  save_settings();
  system_free_ = 100 * kMiB;
  report = ok("disk_space");
  EXPECT_TRUE(report["save_dir"].is_null());
  EXPECT_EQ(report["level"], "floor");  // the journal still needs room
}

TEST_F(DiskSpaceTest, OldestClipsGoFirstOnlyWhenAllowedAndNeverUnderAWeekOld) {
  add_clip("2024-04-01T10:00:00+07:00", 1.0, 10, true);  // SO-1, oldest
  add_clip("2024-04-02T10:00:00+07:00", 1.0, 10, true);  // SO-2
  add_clip("2024-04-03T10:00:00+07:00", 1.0, 10, true);  // SO-3
  add_clip("2024-05-20T10:00:00+07:00", 1.0, 10, true);  // SO-4, 3 days old
  // Each clip deleted since `counted_from` clips were gone frees 1 GB.
  clips_free_ = kGiB / 2;
  int counted_from = 0;
  state_->disk_space = [this, &counted_from, base = state_->disk_space](const fs::path& p) -> Result<DiskSpace> {
    auto space = base(p);
    if (space && space->volume == "clips") {
      int gone = 0;
      for (int i = 1; i <= rows_; ++i) gone += fs::exists(save_dir_ / ("SO-" + std::to_string(i) + ".mp4")) ? 0 : 1;
      space->available += static_cast<std::uint64_t>(gone - counted_from) * kGiB;
    }
    return space;
  };

  // Off by default: nothing is deleted, not even from the recording check.
  json report = ok("disk_space_for_recording");
  EXPECT_EQ(report["level"], "warning");
  EXPECT_EQ(report["clips_removed"], 0);

  settings_["cleanupOldestWhenLow"] = true;
  save_settings();
  // The Dashboard's reading never deletes.
  EXPECT_EQ(ok("disk_space")["clips_removed"], 0);

  report = ok("disk_space_for_recording");
  EXPECT_EQ(report["clips_removed"], 2);  // 0.5 GB + 2 × 1 GB is over 2 GB
  EXPECT_EQ(report["level"], "ok");
  const json left = ok("search_history", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}});
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0]["order_no"], "SO-4");
  EXPECT_EQ(left[1]["order_no"], "SO-3");
  EXPECT_FALSE(fs::exists(save_dir_ / "SO-1.mp4"));
  EXPECT_FALSE(fs::exists(save_dir_ / "SO-2.mp4"));

  // Still low with only a young clip beyond SO-3: SO-3 goes, SO-4 stays.
  clips_free_ = 0;
  counted_from = 2;
  report = ok("disk_space_for_recording");
  EXPECT_EQ(report["clips_removed"], 1);
  EXPECT_EQ(report["level"], "warning");
  EXPECT_TRUE(fs::exists(save_dir_ / "SO-4.mp4"));
  EXPECT_EQ(ok("search_history", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}}).size(), 1u);
}

TEST_F(AppFixture, DiskSpaceReadsTheRealDisks) {
  ok("save_settings", {{"settings", {{"saveDir", (dir_ / "clips").string()}}}});
  const json report = ok("disk_space");
  const auto real = fs::space(dir_);
  ASSERT_TRUE(report["save_dir"]["available_bytes"].is_number_unsigned());
  // The folder does not exist yet: its disk is that of its nearest parent.
  EXPECT_NEAR(static_cast<double>(report["save_dir"]["available_bytes"].get<std::uint64_t>()),
              static_cast<double>(real.available), 64.0 * kMiB);
  EXPECT_TRUE(report["same_disk"].get<bool>());
  EXPECT_EQ(report["save_dir"]["path"], (dir_ / "clips").string());
}

}  // namespace
}  // namespace velkor::testing
