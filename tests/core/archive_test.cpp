// The archive folder: its settings and their Thai refusals, the copy queue
// in history.db (a folder away and back, a copy found already made, clips
// gone or changed locally), the archive's own retention, and the player's,
// the check's and the ZIP export's choice between the local file and the
// archived copy; then the server's schema version 2 against a real
// PostgreSQL, both ways between versions, and two stations sharing one
// archive folder.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "../support/temp_postgres.h"
#include "archive/archive_copy.h"
#include "archive/archive_settings.h"
#include "evidence/sha256.h"
#include "history/queues/archive_queue.h"
#include "history/queues/outbox.h"
#include "platform/same_volume.h"
#include "recordings/archived_clip_path.h"
#include "recordings/clip_source.h"
#include "recordings_support.h"
#include "shared_history/pg_connection.h"
#include "shared_history/server_history.h"
#include "test_station.h"
#include "test_support.h"

namespace velkor::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<fs::path> files_under(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One packing station with a shared archive folder and, optionally, a server.
struct Station : TestStation {
  Station(const std::string& name, const fs::path& archive, const std::string& server_uri = "")
      : TestStation(name, server_uri, {{}, archive}) {}
  bool archive() { return state->archiver->flush(20s); }
};

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_time_zone("Asia/Bangkok");
    root_ = make_temp_dir("archive");
    archive_ = root_ / "nas";
    fs::create_directories(archive_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
  fs::path archive_;
};

TEST_F(ArchiveTest, SettingsRefuseBadFoldersInThaiAndKeepTheStoredFile) {
  Station a("A", {});
  EXPECT_EQ(a.ok("load_archive_settings"), json::parse(R"({"archiveDir":"","archiveRetentionDays":0})"));
  // A folder on another disk than the save folder: saved, no warning.
  const fs::path other_disk = fs::path("/dev/shm") / ("velkor-archive-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::create_directories(other_disk, ec);
  const bool shm_is_other = !ec && !on_same_volume(other_disk, a.dir / "clips").value_or(true);
  const json saved = a.ok("save_archive_settings", {{"archiveDir", archive_.string()}, {"archiveRetentionDays", 30}});
  // The same disk as the save folder (both in the temporary folder): saved, with a warning.
  EXPECT_EQ(saved["warning"], kArchiveSameDiskWarning);
  const std::string stored = read_file(a.dir / "data" / "archive.json");
  EXPECT_EQ(json::parse(stored)["archiveRetentionDays"], 30);

  write_file(root_ / "a-file", "x");
  fs::path read_only = "/sys/kernel";  // refuses writes even to root
  if (::geteuid() != 0) {
    read_only = root_ / "read-only";
    fs::create_directories(read_only);
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
  }
  struct Case {
    std::string dir;
    std::int64_t days;
    std::string message_start;
  };
  const Case cases[] = {
      {(root_ / "a-file").string(), 0, kArchiveNotAFolderMessage},
      {(root_ / "nowhere").string(), 0, kArchiveNotAFolderMessage},
      {"relative/folder", 0, kArchiveNotAFolderMessage},
      {read_only.string(), 0, kArchiveNotWritableMessage},
      {archive_.string(), -1, kArchiveNegativeDaysMessage},
  };
  for (const auto& c : cases) {
    const auto reply = a.call("save_archive_settings", {{"archiveDir", c.dir}, {"archiveRetentionDays", c.days}});
    EXPECT_FALSE(reply.ok()) << c.dir;
    EXPECT_TRUE(reply.text.starts_with(c.message_start)) << c.dir << ": " << reply.text;
    EXPECT_EQ(read_file(a.dir / "data" / "archive.json"), stored) << c.dir;
  }
  // No write-check file is left behind.
  EXPECT_TRUE(files_under(archive_).empty());
  if (shm_is_other) {
    EXPECT_EQ(
        a.ok("save_archive_settings", {{"archiveDir", other_disk.string()}, {"archiveRetentionDays", 0}})["warning"],
        "");
  }
  // Empty: no archive.
  EXPECT_EQ(a.ok("save_archive_settings", {{"archiveDir", ""}, {"archiveRetentionDays", 0}})["warning"], "");
  EXPECT_EQ(a.ok("archive_status")["configured"], false);
  fs::remove_all(other_disk, ec);
}

TEST_F(ArchiveTest, FiledClipsAreCopiedInDayFoldersAndWaitWhileTheFolderIsAway) {
  Station a("โต๊ะ 1", archive_);
  const json first = a.save("SO-1");
  ASSERT_TRUE(a.archive());
  const fs::path copy = archive_ / "โต๊ะ 1" / "2024-05-23" / "SO-1.mp4";
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_EQ(read_file(copy), read_file(first["file_path"].get<std::string>()));
  EXPECT_EQ(a.ok("archive_status")["archived"], 1);

  // The share goes away: saves go on, the clips wait, the status says why.
  const fs::path away = root_ / "nas-away";
  fs::rename(archive_, away);
  for (int i = 2; i <= 4; ++i) a.save("SO-" + std::to_string(i), i);
  EXPECT_FALSE(a.archive());
  json status = a.ok("archive_status");
  EXPECT_EQ(status["waiting"], 3);
  EXPECT_EQ(status["reachable"], false);
  EXPECT_TRUE(status["error"].get<std::string>().starts_with(kArchiveUnreachableMessage)) << status;
  EXPECT_FALSE(fs::exists(archive_));  // nothing made in its place

  // Back again: every clip arrives once; nothing is left half-written.
  fs::rename(away, archive_);
  a.state->archiver->retry_now();
  ASSERT_TRUE(a.archive());
  const auto files = files_under(archive_);
  ASSERT_EQ(files.size(), 4u);
  for (const auto& f : files) EXPECT_EQ(f.filename().string().find(".velkor-part"), std::string::npos);
  status = a.ok("archive_status");
  EXPECT_EQ(status["waiting"], 0);
  EXPECT_EQ(status["archived"], 4);
  EXPECT_EQ(status["error"], "");
  // The local clips all stay.
  EXPECT_EQ(files_under(a.dir / "clips").size(), 4u);
}

TEST_F(ArchiveTest, CopyAlreadyMadeIsNotDuplicatedAndAnotherFileUnderTheNameIsKept) {
  const fs::path clips = make_temp_dir("archive-src");
  write_file(clips / "SO-9.mp4", "clip bytes");
  const std::string sha = *sha256_of_file(clips / "SO-9.mp4");
  // A copy renamed before its row was marked (a crash): taken as it is.
  fs::create_directories(archive_ / "A" / "2024-05-23");
  write_file(archive_ / "A" / "2024-05-23" / "SO-9.mp4", "clip bytes");
  auto again = copy_into_archive(clips / "SO-9.mp4", sha, archive_, "A", "2024-05-23", {});
  EXPECT_EQ(again.outcome, ArchiveCopyResult::Outcome::Archived);
  EXPECT_EQ(again.text, "A/2024-05-23/SO-9.mp4");
  // Another file under that name is never replaced.
  write_file(archive_ / "A" / "2024-05-23" / "SO-9.mp4", "someone else's");
  auto beside = copy_into_archive(clips / "SO-9.mp4", sha, archive_, "A", "2024-05-23", {});
  EXPECT_EQ(beside.text, "A/2024-05-23/SO-9_(2).mp4");
  EXPECT_EQ(read_file(archive_ / "A" / "2024-05-23" / "SO-9.mp4"), "someone else's");
  // A local clip changed since filing, or gone, is never archived.
  auto changed = copy_into_archive(clips / "SO-9.mp4", std::string(64, '0'), archive_, "A", "2024-05-23", {});
  EXPECT_EQ(changed.outcome, ArchiveCopyResult::Outcome::GiveUp);
  auto gone = copy_into_archive(clips / "nope.mp4", sha, archive_, "A", "2024-05-23", {});
  EXPECT_EQ(gone.outcome, ArchiveCopyResult::Outcome::GiveUp);
  EXPECT_EQ(files_under(archive_).size(), 2u);
  // A relative path from a row never leads outside the archive.
  for (const char* bad : {"../x.mp4", "A/../../x", "/etc/passwd", "A//x", "C:\\x", ""}) {
    EXPECT_TRUE(archived_clip_path(archive_, bad).empty()) << bad;
  }
  fs::remove_all(clips);
}

TEST_F(ArchiveTest, PlayerCheckAndExportUseTheArchivedCopyOnlyWhenTheLocalFileIsGone) {
  Station a("A", archive_);
  const json row = a.save("SO-7");
  ASSERT_TRUE(a.archive());
  const fs::path local = row["file_path"].get<std::string>();
  const json args = {{"stationId", ""}, {"id", row["id"]}};
  EXPECT_EQ(a.ok("locate_clip", args)["source"], "local");
  EXPECT_EQ(a.ok("verify_clip", args), json::parse(R"({"status":"matches","source":"local"})"));

  fs::remove(local);
  const json located = a.ok("locate_clip", args);
  EXPECT_EQ(located["source"], "archive");
  EXPECT_EQ(fs::path(located["path"].get<std::string>()), archive_ / "A" / "2024-05-23" / "SO-7.mp4");
  EXPECT_EQ(a.ok("verify_clip", args), json::parse(R"({"status":"matches","source":"archive"})"));
  const json zip = a.ok("export_evidence_zip_checked", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}});
  EXPECT_EQ(zip["clips"], 1);
  EXPECT_EQ(zip["clips_from_archive"], 1);
  EXPECT_EQ(zip["unreachable_clips"], 0);
  EXPECT_EQ(zip["changed_clips"], 0);

  // A copy whose bytes differ is never used.
  write_file(located["path"].get<std::string>(), "tampered");
  const auto refused = a.call("locate_clip", args);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.text, kClipNowhereMessage);
  EXPECT_EQ(a.ok("verify_clip", args)["status"], "changed");
  const json none = a.ok("export_evidence_zip_checked", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}});
  EXPECT_EQ(none["clips"], 0);
  EXPECT_EQ(none["unreachable_clips"], 1);
}

TEST_F(ArchiveTest, ArchiveRetentionRemovesOldCopiesOnlyAndLocalRemovalKeepsCopies) {
  Station a("A", archive_);
  a.save("SO-OLD");
  ASSERT_TRUE(a.archive());
  a.ok("clear_history");  // the station forgets its row: the copy stays
  EXPECT_EQ(files_under(archive_).size(), 1u);
  a.clock.set(utc_time_point(2024, 7, 1, 5, 0, 0));
  const json fresh = a.save("SO-NEW");
  write_file(a.dir / "data" / "archive.json",
             json{{"archiveDir", archive_.string()}, {"archiveRetentionDays", 10}}.dump());
  // Retention runs on the archiver's first pass after its start.
  a.state.reset();
  auto outcome = run_startup_hook(a.clock, a.dir / "data");
  ASSERT_FALSE(outcome.error);
  a.state = std::move(outcome.state);
  ASSERT_TRUE(a.archive());
  const auto files = files_under(archive_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "SO-NEW.mp4");
  EXPECT_TRUE(fs::exists(fresh["file_path"].get<std::string>()));
}

// The server's schema, both ways between versions, against a real server.
class ArchiveServerTest : public ArchiveTest {
 protected:
  static void SetUpTestSuite() { server_ = new TempPostgres(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ArchiveTest::SetUp();
    auto admin = admin_connection();
    ASSERT_TRUE(admin->exec("DROP TABLE IF EXISTS shared_records, velkor_schema"));
  }
  static std::unique_ptr<PgConnection> admin_connection() {
    auto admin = PgConnection::open(server_->uri(), 5);
    EXPECT_TRUE(admin) << admin.error();
    return admin ? std::move(*admin) : nullptr;
  }
  static std::int64_t count(const std::string& sql) {
    auto result = admin_connection()->exec(sql);
    EXPECT_TRUE(result) << result.error();
    return result ? result->integer(0, 0) : -1;
  }
  static TempPostgres* server_;
};
TempPostgres* ArchiveServerTest::server_ = nullptr;

TEST_F(ArchiveServerTest, VersionOneUpgradesInPlaceAndAnOldStationKeepsPushing) {
  auto admin = admin_connection();
  ASSERT_EQ(*ensure_server_schema_version(*admin, 1), 1);
  PushedRow old_row;
  old_row.record = Record{{"SO-V1", "/v1.mp4", "2024-05-23T10:00:00+07:00", 3, 0.5, "scanner", "op"}, 1};
  old_row.local_day = "2024-05-23";
  old_row.utc_date = "2024-05-23";
  ASSERT_TRUE(push_rows(*admin, "old-station", "Old", {old_row}, 1));

  // Two stations upgrading at once take turns under the lock.
  std::vector<std::thread> upgrading;
  std::vector<int> versions(3, 0);
  for (int i = 0; i < 3; ++i) {
    upgrading.emplace_back([&, i] {
      auto c = PgConnection::open(server_->uri(), 5);
      if (c) versions[i] = ensure_server_schema_version(**c).value();
    });
  }
  for (auto& t : upgrading) t.join();
  EXPECT_EQ(versions, (std::vector<int>(3, kServerSchemaVersion)));
  EXPECT_EQ(count("SELECT MAX(version) FROM velkor_schema"), kServerSchemaVersion);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shared_records WHERE order_no = 'SO-V1' AND clip_sha256 IS NULL"), 1);

  // A station of the previous version still checks and pushes: it leaves
  // the newer schema alone and names only its own columns.
  ASSERT_EQ(*ensure_server_schema_version(*admin, 1), kServerSchemaVersion);
  old_row.record.id = 2;
  old_row.record.order_no = "SO-V1-AFTER";
  ASSERT_TRUE(push_rows(*admin, "old-station", "Old", {old_row}, 1));
  PushedRow new_row = old_row;
  new_row.record.id = 1;
  new_row.record.order_no = "SO-V2";
  new_row.clip_sha256 = std::string(64, 'a');
  new_row.recovered = true;
  new_row.archive_path = "New/2024-05-23/SO-V2.mp4";
  ASSERT_TRUE(push_rows(*admin, "new-station", "New", {new_row}));
  auto found = query_server_records(*admin, ServerFilter{"so-v", std::nullopt, std::nullopt});
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->records.size(), 3u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shared_records WHERE recovered AND clip_sha256 = repeat('a', 64) AND "
                  "archive_path = 'New/2024-05-23/SO-V2.mp4'"),
            1);
  auto clip = find_server_clip(*admin, "new-station", 1);
  ASSERT_TRUE(clip && *clip);
  EXPECT_EQ((*clip)->archive_path, "New/2024-05-23/SO-V2.mp4");
}

TEST_F(ArchiveServerTest, UpgradedStationFilesToAVersionOneServerUntilItIsUpgraded) {
  // The shop's server is at version 1 and the stations' role may file rows
  // but not alter the table.
  auto admin = admin_connection();
  ASSERT_EQ(*ensure_server_schema_version(*admin, 1), 1);
  ASSERT_TRUE(admin->exec("DROP ROLE IF EXISTS packer"));
  ASSERT_TRUE(admin->exec("CREATE ROLE packer LOGIN PASSWORD 'packer-pw'"));
  ASSERT_TRUE(admin->exec("GRANT SELECT, INSERT, UPDATE, DELETE ON shared_records, velkor_schema TO packer"));
  ASSERT_TRUE(admin->exec("GRANT CREATE ON SCHEMA public TO packer"));
  std::string uri = server_->uri();
  uri.replace(uri.find("velkor:station-secret"), std::string("velkor:station-secret").size(), "packer:packer-pw");

  Station a("A", archive_, uri);
  const json row = a.save("SO-1");
  ASSERT_TRUE(a.archive());
  ASSERT_TRUE(a.state->shared->flush(20s));
  EXPECT_EQ(count("SELECT MAX(version) FROM velkor_schema"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shared_records WHERE order_no = 'SO-1'"), 1);
  EXPECT_EQ(a.ok("search_history", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}}).size(), 1u);

  // The shop upgrades the server; the station's next pass files the facts.
  ASSERT_EQ(*ensure_server_schema_version(*admin), kServerSchemaVersion);
  a.save("SO-2", 9);
  ASSERT_TRUE(a.archive());
  ASSERT_TRUE(a.state->shared->flush(20s));
  EXPECT_EQ(count("SELECT COUNT(*) FROM shared_records WHERE archive_path IS NOT NULL"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shared_records WHERE order_no = 'SO-2' AND clip_sha256 IS NOT NULL"), 1);
  a.state.reset();
  ASSERT_TRUE(admin->exec("DROP TABLE shared_records, velkor_schema"));
  ASSERT_TRUE(admin->exec("REVOKE ALL ON SCHEMA public FROM packer"));
  ASSERT_TRUE(admin->exec("DROP ROLE packer"));
}

TEST_F(ArchiveServerTest, AnotherStationPlaysChecksAndExportsAClipThroughTheArchive) {
  Station a("A", archive_, server_->uri());
  Station b("B", archive_, server_->uri());
  const json row = a.save("SO-A1");
  ASSERT_TRUE(a.archive());
  ASSERT_TRUE(a.state->shared->flush(20s));
  // A's own file is on A's disk only.
  fs::remove(row["file_path"].get<std::string>());

  const json rows = b.ok("search_history", {{"query", "SO-A1"}, {"dateFrom", ""}, {"dateTo", ""}});
  ASSERT_EQ(rows.size(), 1u);
  const json args = {{"stationId", rows[0]["station_id"]}, {"id", rows[0]["id"]}};
  const json located = b.ok("locate_clip", args);
  EXPECT_EQ(located["source"], "archive");
  EXPECT_EQ(fs::path(located["path"].get<std::string>()), archive_ / "A" / "2024-05-23" / "SO-A1.mp4");
  EXPECT_EQ(b.ok("verify_clip", args), json::parse(R"({"status":"matches","source":"archive"})"));
  const json zip = b.ok("export_evidence_zip_checked", {{"query", "SO-A1"}, {"dateFrom", ""}, {"dateTo", ""}});
  EXPECT_EQ(zip["clips"], 1);
  EXPECT_EQ(zip["clips_from_archive"], 1);

  // Neither reachable: the answer names the station that filed it.
  fs::remove(located["path"].get<std::string>());
  const auto nowhere = b.call("locate_clip", args);
  EXPECT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.text, std::string(kClipNowhereAtStationMessage) + "A");
  EXPECT_EQ(b.ok("verify_clip", args)["status"], "missing");
}

}  // namespace
}  // namespace velkor::testing
