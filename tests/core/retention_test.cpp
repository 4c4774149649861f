// cleanup_old, clear_history and clear_history_and_files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "history/history_db.h"
#include "history/retention.h"
#include "history/sqlite_statement.h"
#include "test_support.h"

namespace velkor::testing {
namespace {

// Checks which history rows and clip files three removal commands take away, and the counts they
// report. Tests put rows straight into the shared database under its lock, run a command through
// the dispatcher or call the cleanup directly, then look at the row total and the disk. The dates
// used rest on the fixture's clock, which stands at 2024-05-23, so 90 days back is 2024-02-23. A
// helper that locks the database must not be called while the test itself still holds that lock.
class RetentionTest : public AppFixture {
 protected:
  // Returns the path even when no file is written, so a test can have a row whose clip is already
  // gone. The lock ends with the call.
  std::filesystem::path add(const std::string& name, const std::string& started_at, bool with_file = true) {
    const auto path = dir_ / (name + ".mp4");
    if (with_file) write_file(path, "clip");
    auto db = state_->db.lock();
    EXPECT_TRUE(insert_record(*db, NewRecord{name, path.string(), started_at, 1, 0.1, "scanner", ""}));
    return path;
  }
  std::int64_t rows() { return ok("dashboard_stats")["total_records"].get<std::int64_t>(); }
};

TEST_F(RetentionTest, CutoffIsTheLocalDateDaysBeforeNow) {
  EXPECT_EQ(retention_cutoff_date(clock_.now(), 90), "2024-02-23");
  EXPECT_EQ(retention_cutoff_date(clock_.now(), 1), "2024-05-22");
  // A day count too large to give a date yields no cutoff instead of a wrapped one.
  EXPECT_EQ(retention_cutoff_date(clock_.now(), INT64_MAX), std::nullopt);
  EXPECT_EQ(retention_cutoff_date(clock_.now(), 50'000'000), std::nullopt);
}

TEST_F(RetentionTest, CleanupRemovesRowsWhoseUtcDateIsBeforeTheCutoff) {
  const auto utc_22feb = add("LOCAL-23FEB-0300", "2024-02-23T03:00:00+07:00");  // UTC 22 Feb: removed
  const auto old = add("OLD", "2024-01-10T10:00:00+07:00");
  add("GONE", "2024-01-11T10:00:00+07:00", /*with_file=*/false);
  // 10:00+07:00 is 03:00 UTC on the cutoff date itself, and a row dated on the cutoff stays.
  const auto kept = add("KEPT", "2024-02-23T10:00:00+07:00");  // UTC 23 Feb: kept
  // The count is of rows, so the one without a file is included.
  EXPECT_EQ(ok("cleanup_old", {{"retentionDays", 90}}), 3);
  EXPECT_FALSE(std::filesystem::exists(utc_22feb));
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_EQ(rows(), 1);
}

// A retention made much shorter leaves a long backlog: the station's saves
// and searches get the history between the cleanup's steps, not after it.
TEST_F(RetentionTest, ALongBacklogLeavesTheHistoryToOthersWhileItIsRemoved) {
  // Each row commits on its own: a few hundred take many steps.
  constexpr int kOld = 600;
  {
    auto db = state_->db.lock();
    // One transaction spares 600 separate commits. The block then frees the lock, which add()
    // takes next.
    ASSERT_TRUE(exec(*db, "BEGIN"));
    for (int i = 0; i < kOld; ++i) {
      ASSERT_TRUE(insert_record(*db, NewRecord{"OLD-" + std::to_string(i), (dir_ / "gone.mp4").string(),
                                               "2024-01-10T10:00:00+07:00", 1, 0.1, "scanner", ""}));
    }
    ASSERT_TRUE(exec(*db, "COMMIT"));
  }
  const auto kept_clip = add("KEPT", "2024-05-01T10:00:00+07:00");
  const auto old_clip = add("OLD-WITH-FILE", "2024-01-11T10:00:00+07:00");

  std::atomic<bool> finished = false;
  // Not atomic: the thread writes it and the test reads it only after join().
  Result<std::int64_t> removed = std::int64_t{0};
  std::thread cleanup([&] {
    removed = cleanup_old(state_->db, clock_.now(), 90);
    finished = true;
  });
  // Meanwhile a packer files clips: how many old rows each one saw left.
  std::vector<std::int64_t> seen_left;
  while (!finished) {
    {
      // Insert and count share one hold of the lock, so the cleanup cannot remove rows between
      // them.
      auto db = state_->db.lock();
      const bool filed = static_cast<bool>(
          insert_record(*db, NewRecord{"NEW-" + std::to_string(seen_left.size()), (dir_ / "new.mp4").string(),
                                       "2024-05-23T10:00:00+07:00", 1, 0.1, "scanner", ""}));
      // The pattern also matches OLD-WITH-FILE, so the count starts from 601.
      auto left = query_single_int(*db, "SELECT COUNT(*) FROM records WHERE order_no LIKE 'OLD-%'");
      EXPECT_TRUE(filed && left);
      // Leaves the loop, not the test: destroying a thread that was not joined would end the
      // process.
      if (!filed || !left) break;
      seen_left.push_back(*left);
    }
    // Sleeps with the lock released, giving the cleanup a turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  cleanup.join();

  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, kOld + 1);
  // A count from 1 to 599 shows an insert landed midway: at least two old rows gone, at least one
  // left.
  EXPECT_TRUE(std::any_of(seen_left.begin(), seen_left.end(), [](std::int64_t n) { return n > 0 && n < kOld; }))
      << "no clip was filed while the cleanup was under way";
  // The new rows plus KEPT.
  EXPECT_EQ(rows(), static_cast<std::int64_t>(seen_left.size()) + 1);
  EXPECT_TRUE(std::filesystem::exists(kept_clip));
  EXPECT_FALSE(std::filesystem::exists(old_clip));
}

TEST_F(RetentionTest, NonPositiveOrHugeRetentionTouchesNothing) {
  const auto clip = add("OLD", "2000-01-01T10:00:00+07:00");
  // The clip dates from 2000, so any ordinary retention would have removed it.
  for (std::int64_t days : {std::int64_t{0}, std::int64_t{-5}, INT64_MIN, INT64_MAX, std::int64_t{99'999'999}}) {
    EXPECT_EQ(ok("cleanup_old", {{"retentionDays", days}}), 0) << days;
  }
  EXPECT_TRUE(std::filesystem::exists(clip));
  EXPECT_EQ(rows(), 1);
}

TEST_F(RetentionTest, ClearHistoryKeepsFiles) {
  EXPECT_EQ(ok("clear_history"), 0);
  std::vector<std::filesystem::path> clips;
  for (int i = 0; i < 42; ++i) clips.push_back(add("C" + std::to_string(i), "2024-05-01T10:00:00+07:00"));
  EXPECT_EQ(ok("clear_history"), 42);
  for (const auto& c : clips) EXPECT_TRUE(std::filesystem::exists(c));
  EXPECT_EQ(rows(), 0);
}

TEST_F(RetentionTest, ClearHistoryAndFilesCountsDeletedFiles) {
  // The pair is rows removed, then files deleted.
  EXPECT_EQ(ok("clear_history_and_files"), nlohmann::json::array({0, 0}));
  const auto a = add("A", "2024-05-01T10:00:00+07:00");
  add("B", "2024-05-02T10:00:00+07:00", /*with_file=*/false);
  const auto c = add("C", "2024-05-03T10:00:00+07:00");
  // On POSIX, deleting needs write permission on the folder, not on the file.
  std::filesystem::permissions(c, std::filesystem::perms::owner_read);  // read-only goes too
  EXPECT_EQ(ok("clear_history_and_files"), nlohmann::json::array({3, 2}));
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_FALSE(std::filesystem::exists(c));
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_)) << "folders stay";
}

TEST_F(RetentionTest, StoredPathNamingAFolderIsNotDeleted) {
  const auto folder = dir_ / "folder.mp4";
  std::filesystem::create_directory(folder);
  {
    auto db = state_->db.lock();
    ASSERT_TRUE(
        insert_record(*db, NewRecord{"F", folder.string(), "2024-05-01T10:00:00+07:00", 1, 0.1, "scanner", ""}));
  }
  // The row goes, but the folder is neither removed nor counted as a file.
  EXPECT_EQ(ok("clear_history_and_files"), nlohmann::json::array({1, 0}));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
}  // namespace velkor::testing
