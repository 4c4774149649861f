// A save folder on a disk that fills up, with the real ffmpeg on a real small
// filesystem (a 1 MiB tmpfs mounted by the test; skipped where mounting is
// not allowed): a save, a ZIP and a CSV export and a finished journal that hit
// the full disk each answer the system's error and leave no file behind, and
// once space is freed the retry files one playable clip under the order's
// own name.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <filesystem>
#include <string>
#include <vector>

#include "base/utf8_path.h"
#include "platform/partial_file.h"
#include "recordings_support.h"

namespace velkor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kDiskFull = "No space left on device (os error 28)";

// Every file below `folder`, as paths relative to it.
std::vector<std::string> files_below(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool playable(const fs::path& clip) { return probe_video(clip).frames > 0; }

class FullDiskTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    disk_ = dir_ / "small-disk";
    fs::create_directories(disk_);
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
    }
    mounted_ = true;
    save_dir_ = disk_ / "clips";
    ok("save_settings", {{"settings", {{"saveDir", save_dir_.string()}}}});
    webm_ = read_file(make_browser_like_webm(dir_, 2));
  }
  void TearDown() override {
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    AppFixture::TearDown();
  }

  // Fills the disk to the last byte.
  void fill_disk() {
    FILE* f = std::fopen((disk_ / "filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
    // The last partial block may still have fitted.
    FILE* g = std::fopen((disk_ / "filler-tail").c_str(), "wb");
    if (g != nullptr) {
      while (std::fputc('x', g) != EOF && std::fflush(g) == 0) {
      }
      std::fclose(g);
    }
  }
  void free_disk() {
    fs::remove(disk_ / "filler");
    fs::remove(disk_ / "filler-tail");
  }
  // What the save folder holds apart from the filler.
  std::vector<std::string> clips_folder() { return files_below(save_dir_); }

  json save_args(const std::string& order_no) {
    return {{"orderNo", order_no},     {"bytes", std::vector<std::uint8_t>(webm_.begin(), webm_.end())},
            {"ext", "webm"},           {"durationSec", 2},
            {"scanMethod", "scanner"}, {"operator", "สมชาย"}};
  }
  std::string begin(const std::string& order_no) {
    return ok("begin_recording", {{"orderNo", order_no},
                                  {"scanMethod", "camera"},
                                  {"operator", "สมชาย"},
                                  {"mimeType", "video/webm;codecs=vp8"},
                                  {"ext", "webm"}})
        .get<std::string>();
  }
  json rows() { return ok("search_history", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}}); }

  fs::path disk_;
  fs::path save_dir_;
  std::string webm_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, SaveOnAFullDiskLeavesNothingAndTheRetryFilesOnePlayableClip) {
  fs::create_directories(save_dir_ / "2024-05-23");
  fill_disk();
  const auto failed = call("save_recording", save_args("FULL-1"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.text, kDiskFull);
  EXPECT_EQ(clips_folder(), std::vector<std::string>{});
  EXPECT_EQ(rows().size(), 0u);
  // Nor a copy of the clip in the temporary folder: the page keeps it.
  EXPECT_FALSE(
      fs::exists(fs::temp_directory_path() / ("velkor_FULL-1_" + std::to_string(unix_millis(clock_.now())) + ".webm")));

  // A second try on the still full disk leaves nothing either.
  EXPECT_EQ(call("save_recording", save_args("FULL-1")).text, kDiskFull);
  EXPECT_EQ(clips_folder(), std::vector<std::string>{});

  free_disk();
  const json record = ok("save_recording", save_args("FULL-1"));
  EXPECT_EQ(clips_folder(), std::vector<std::string>{"2024-05-23/FULL-1.mp4"});
  EXPECT_EQ(record["file_path"], (save_dir_ / "2024-05-23" / "FULL-1.mp4").string());
  EXPECT_TRUE(playable(save_dir_ / "2024-05-23" / "FULL-1.mp4"));
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(FullDiskTest, FinishedJournalOnAFullDiskStaysAJournalUntilThereIsRoom) {
  const std::string id = begin("FULL-2");
  ok("append_recording", {{"recordingId", id}, {"piece", base64(webm_)}});
  fs::create_directories(save_dir_ / "2024-05-23");
  fill_disk();
  const auto failed = call("finish_recording", {{"recordingId", id}, {"durationSec", 2}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.text, kDiskFull);
  EXPECT_EQ(clips_folder(), std::vector<std::string>{});
  EXPECT_EQ(rows().size(), 0u);
  EXPECT_TRUE(fs::exists(data_dir_ / "journals" / (id + ".webm")));

  free_disk();
  const json record = ok("finish_recording", {{"recordingId", id}, {"durationSec", 2}});
  EXPECT_EQ(clips_folder(), std::vector<std::string>{"2024-05-23/FULL-2.mp4"});
  EXPECT_TRUE(playable(utf8_to_path(record["file_path"].get<std::string>())));
  EXPECT_FALSE(fs::exists(data_dir_ / "journals" / (id + ".webm")));
}

TEST_F(FullDiskTest, ExportsOnAFullDiskLeaveNothingInExports) {
  ok("save_recording", save_args("FULL-3"));
  fs::create_directories(save_dir_ / "Exports");
  fill_disk();
  const json filter = {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}};
  for (const char* command : {"export_evidence_zip", "export_evidence"}) {
    SCOPED_TRACE(command);
    const auto failed = call(command, filter);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.text.find("No space left on device"), std::string::npos) << failed.text;
    EXPECT_EQ(files_below(save_dir_ / "Exports"), std::vector<std::string>{});
  }
  free_disk();
  const std::string zip = ok("export_evidence_zip", filter).get<std::string>();
  EXPECT_EQ(files_below(save_dir_ / "Exports"), std::vector<std::string>{fs::path(zip).filename().string()});
  int rc = 0;
  capture("unzip -tq " + shell_quote(zip), &rc);
  EXPECT_EQ(rc, 0);
}

// What a process that died while writing leaves is swept at the next start
// once it is a day old; what is younger, or whose writer still runs, stays.
TEST_F(AppFixture, StalePartialFilesAreSweptAtStart) {
  const fs::path save_dir = dir_ / "clips";
  ok("save_settings", {{"settings", {{"saveDir", save_dir.string()}}}});
  const fs::path day = save_dir / "2024-05-20";
  fs::create_directories(day);
  fs::create_directories(save_dir / "Exports");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(30);
  const fs::path dead_writer = day / ".velkor-partial-2147483000-1.mp4";
  const fs::path dead_export = save_dir / "Exports" / ".velkor-partial-2147483000-2.zip";
  const fs::path young = day / ".velkor-partial-2147483000-3.mp4";
  const fs::path own = partial_path_for(day / "x.mp4");  // this process still runs
  const fs::path clip = day / "A-1.mp4";
  for (const auto& f : {dead_writer, dead_export, young, own, clip}) write_file(f, "x");
  for (const auto& f : {dead_writer, dead_export, own, clip}) fs::last_write_time(f, old);
  ok("recover_recordings");
  EXPECT_FALSE(fs::exists(dead_writer));
  EXPECT_FALSE(fs::exists(dead_export));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(own));
  EXPECT_TRUE(fs::exists(clip));
}

}  // namespace
}  // namespace velkor::testing
