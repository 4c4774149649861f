// Another station's row on the shared history server is a claim, not a
// path: rows that a third party writes to the server, naming this station's
// own secrets (station.json, station.key, history.db), a link to one of
// them, or a file outside every save and archive folder, with and without a
// SHA-256, never get a file handed out by the player, the check or the ZIP
// export; a row whose SHA-256 matches a real clip in the shared save folder
// still plays.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

#include "../support/temp_postgres.h"
#include "evidence/sha256.h"
#include "evidence/station_key.h"
#include "recordings/clip_source.h"
#include "recordings_support.h"
#include "shared_history/pg_connection.h"
#include "shared_history/server_history.h"
#include "test_station.h"

namespace velkor::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The SHA-256 of every entry of a ZIP as Python's zipfile reads it.
json zip_entry_hashes(const fs::path& archive) {
  int rc = 0;
  const std::string out = capture(
      "python3 -c 'import hashlib, json, sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "print(json.dumps({i.filename: hashlib.sha256(z.read(i)).hexdigest() for i in z.infolist()}))' " +
          shell_quote(archive.string()),
      &rc);
  EXPECT_EQ(rc, 0) << out;
  return json::parse(out, nullptr, false);
}

std::string sha_of(const fs::path& file) { return sha256_of_file(file).value(); }

class ClipClaimsTest : public TempPostgresSuite {
 protected:
  void SetUp() override {
    root_ = make_temp_dir("claims");
    shared_ = root_ / "shared-clips";
    archive_ = root_ / "nas";
    fs::create_directories(shared_);
    fs::create_directories(archive_);
    auto admin = PgConnection::open(server_->uri(), 5);
    ASSERT_TRUE(admin) << admin.error();
    admin_ = std::move(*admin);
    ASSERT_TRUE(ensure_server_schema(*admin_));
    ASSERT_TRUE(admin_->exec("TRUNCATE shared_records"));
  }
  void TearDown() override { fs::remove_all(root_); }

  // A row written straight to the server, as anyone holding its password can.
  void claim(const std::string& station_id, std::int64_t local_id, const std::string& order_no,
             const fs::path& file_path, const std::string& sha256,
             const std::optional<std::string>& archive_path = std::nullopt) {
    PushedRow row;
    row.record = Record{{order_no, file_path.string(), "2024-05-23T12:00:00+07:00", 5, 0.1, "scanner", "x"}, local_id};
    row.utc_date = "2024-05-23";
    row.local_day = "2024-05-23";
    row.clip_sha256 = sha256;
    row.archive_path = archive_path;
    ASSERT_TRUE(push_rows(*admin_, station_id, "Intruder", {row}));
  }

  std::unique_ptr<PgConnection> admin_;
  fs::path root_;
  fs::path shared_;
  fs::path archive_;
};

TEST_F(ClipClaimsTest, RowsOfOthersNeverHandOutThisStationsFilesButAMatchingSharedClipPlays) {
  TestStation a("A", server_->uri(), {shared_, {}});
  TestStation b("B", server_->uri(), {shared_, archive_});
  // A files a real clip into the save folder both stations share.
  const json real = a.save("SO-REAL");
  ASSERT_TRUE(a.push());
  const fs::path real_clip = real["file_path"].get<std::string>();

  // What B holds that nobody else may read, and a file outside every folder.
  ASSERT_TRUE(load_or_create_station_key(b.data_dir()));
  const fs::path station_json = b.data_dir() / "station.json";
  const fs::path station_key = b.data_dir() / "station.key";
  const fs::path history_db = b.data_dir() / "history.db";
  const fs::path outside = root_ / "elsewhere" / "secret.txt";
  fs::create_directories(outside.parent_path());
  write_file(outside, "not a clip of any station");
  const fs::path link_in_shared = shared_ / "2024-05-23" / "SO-LINK.mp4";
  fs::create_directories(link_in_shared.parent_path());
  fs::create_symlink(station_key, link_in_shared);
  fs::create_symlink(station_key, archive_ / "key-link.mp4");
  const std::set<std::string> secrets = {sha_of(station_json), sha_of(station_key), sha_of(history_db),
                                         sha_of(outside)};

  // Rows under a made-up station and under B's own id (ids B never filed),
  // each file with its true SHA-256 and without one.
  struct Claim {
    fs::path path;
    std::optional<std::string> archive_path;
  };
  const Claim claims[] = {
      {station_json, {}},
      {station_key, {}},
      {history_db, {}},
      {link_in_shared, {}},
      {outside, {}},
      {real_clip.parent_path() / "nowhere.mp4", "key-link.mp4"},
      {"relative/x.mp4", "../data/station.key"},
  };
  std::int64_t local_id = 1000;
  std::vector<std::pair<std::string, std::int64_t>> forged;
  for (const std::string& station : {std::string("intruder"), b.station_id()}) {
    for (const Claim& c : claims) {
      std::string sha;
      std::error_code ec;
      if (fs::exists(c.path, ec)) sha = sha_of(c.path);
      if (c.archive_path == std::optional<std::string>("key-link.mp4")) sha = sha_of(station_key);
      for (const std::string& with : {sha, std::string()}) {
        ++local_id;
        claim(station, local_id, "FORGED-" + std::to_string(local_id), c.path, with, c.archive_path);
        forged.emplace_back(station, local_id);
      }
    }
  }
  // The real clip's own path with its SHA-256 stripped: never taken either.
  ++local_id;
  claim("intruder", local_id, "FORGED-NOHASH", real_clip, "");
  forged.emplace_back("intruder", local_id);

  for (const auto& [station, id] : forged) {
    const json args = {{"stationId", station}, {"id", id}};
    const auto located = b.call("locate_clip", args);
    EXPECT_FALSE(located.ok()) << station << " " << id << ": " << located.text;
    // Rows under B's own id that B never filed are not in its history.
    const auto checked = b.call("verify_clip", args);
    if (!checked.ok()) continue;
    const json answer = json::parse(checked.text);
    EXPECT_EQ(answer["source"], "none") << station << " " << id << ": " << checked.text;
    EXPECT_NE(answer["status"], "matches") << station << " " << id;
  }
  // A row without a SHA-256 says in Thai that it cannot be checked.
  const auto unchecked = b.call("locate_clip", {{"stationId", "intruder"}, {"id", local_id}});
  EXPECT_EQ(unchecked.text, std::string(kClipUncheckableAtStationMessage) + "Intruder");
  EXPECT_EQ(b.ok("verify_clip", {{"stationId", "intruder"}, {"id", local_id}})["status"], "no_stored_hash");

  // The real clip, named by A's row with its SHA-256, plays from the shared folder.
  const json rows = b.search("SO-REAL");
  ASSERT_EQ(rows.size(), 1u);
  const json args = {{"stationId", rows[0]["station_id"]}, {"id", rows[0]["id"]}};
  const json located = b.ok("locate_clip", args);
  EXPECT_EQ(located["source"], "shared");
  EXPECT_EQ(fs::path(located["path"].get<std::string>()), fs::canonical(real_clip));
  EXPECT_EQ(b.ok("verify_clip", args), json::parse(R"({"status":"matches","source":"shared"})"));

  // The ZIP of everything holds the real clip and none of the claimed files.
  const auto expect_only_the_real_clip = [&](const json& zip) {
    EXPECT_EQ(zip["clips"], 1);
    const json entries = zip_entry_hashes(zip["path"].get<std::string>());
    std::set<std::string> clips;
    for (const auto& [name, sha] : entries.items()) {
      EXPECT_EQ(secrets.count(sha.get<std::string>()), 0u) << name;
      if (name.starts_with("videos/")) clips.insert(name);
    }
    EXPECT_EQ(clips, (std::set<std::string>{"videos/2024-05-23_SO-REAL.mp4"}));
    EXPECT_EQ(entries["videos/2024-05-23_SO-REAL.mp4"], sha_of(real_clip));
  };
  const json everything = {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}};
  const json zip = b.ok("export_evidence_zip_checked", everything);
  expect_only_the_real_clip(zip);
  EXPECT_EQ(zip["unreachable_clips"], static_cast<std::int64_t>(forged.size()));
  // Every row is still listed in the CSV.
  EXPECT_NE(read_file(b.ok("export_evidence", everything).get<std::string>()).find("FORGED-NOHASH"), std::string::npos);

  // A row under B's own id and the local id B files next: the server keeps
  // the forged row, B's history its own clip. The player and the check go by
  // B's history; the export does not take the row's path as B's own.
  claim(b.station_id(), 1, "FORGED-COLLIDE", station_key, sha_of(station_key));
  const json own = b.save("SO-B1");
  ASSERT_EQ(own["id"], 1);
  ASSERT_TRUE(b.push());
  const json own_located = b.ok("locate_clip", {{"stationId", b.station_id()}, {"id", 1}});
  EXPECT_EQ(own_located["source"], "local");
  EXPECT_EQ(own_located["path"], own["file_path"]);
  EXPECT_EQ(b.ok("verify_clip", {{"stationId", ""}, {"id", 1}})["status"], "matches");
  expect_only_the_real_clip(b.ok("export_evidence_zip_checked", everything));
}

}  // namespace
}  // namespace velkor::testing
