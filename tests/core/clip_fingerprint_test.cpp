// Clip fingerprints end to end: the SHA-256 taken at filing, the check of one
// record, and the evidence ZIP checked after unzipping with the stock tools a
// third party would use (Debian's unzip, sha256sum -c, minisign -V).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "history/history_db.h"
#include "recordings_support.h"

namespace velkor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The search and both exports are sent these three keys empty, which lets every row through. That
// is why the export test below can count three saved clips and the legacy row together.
const json kNoFilter = {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}};

// Takes the digest from coreutils, so the expected value does not come from the program under
// test. The tool prints the digest, two spaces and the file name. Cutting to 64 characters keeps
// the hex digest, and dropping the newline lets callers compare strings directly.
std::string sha256sum(const fs::path& file) {
  return capture("sha256sum " + shell_quote(file.string()) + " | cut -c1-64 | tr -d '\\n'");
}

class ClipFingerprintTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The save folder lies beside the station's data folder and is set through the real settings
    // command, so clips and the Exports folder land here while station.key stays in data_dir_.
    save_dir_ = dir_ / "save";
    ok("save_settings", {{"settings", {{"saveDir", save_dir_.string()}}}});
  }

  json save(const std::string& order_no, const std::string& bytes, const std::string& ext) {
    // Each save moves the clock on by one second first, so clips get distinct, rising times. Three
    // saves from 12:00:00 leave the clock at 12:00:03, a value the signed comment of the export is
    // checked against.
    clock_.set(clock_.now() + std::chrono::seconds(1));
    return ok("save_recording", {{"orderNo", order_no},
                                 {"bytes", std::vector<std::uint8_t>(bytes.begin(), bytes.end())},
                                 {"ext", ext},
                                 {"durationSec", 5},
                                 {"scanMethod", "scanner"},
                                 {"operator", "op"}});
  }
  // Reads the column directly, since the record JSON does not carry it. A row without a
  // fingerprint gives the text NULL and a row that does not exist gives an empty string, so
  // neither can pass for a digest.
  std::string stored_sha256(std::int64_t id) {
    auto db = state_->db.lock();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db->handle(), "SELECT COALESCE(clip_sha256, 'NULL') FROM records WHERE id = ?1", -1, &st,
                       nullptr);
    sqlite3_bind_int64(st, 1, id);
    // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied into a
    // string first.
    std::string out = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
    sqlite3_finalize(st);
    return out;
  }
  std::string status_of(std::int64_t id) { return ok("verify_recording", {{"id", id}})["status"]; }

  // Unzips with Debian's unzip into a fresh folder and answers it.
  fs::path unzip(const fs::path& archive) {
    // The counter gives unzipped-1, unzipped-2 and so on, so an earlier export stays on disk to be
    // compared and unzip never meets files it would have to ask about overwriting.
    const fs::path out = dir_ / ("unzipped-" + std::to_string(++unzips_));
    int rc = 0;
    const std::string said =
        capture("unzip -q " + shell_quote(archive.string()) + " -d " + shell_quote(out.string()) + " 2>&1", &rc);
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
    // that returns void.
    EXPECT_EQ(rc, 0) << said;
    return out;
  }
  // Runs the command from inside the folder because the manifest names its files by relative path.
  // Error output is merged in, so the closing warning of sha256sum is part of the text that
  // callers compare.
  std::string in(const fs::path& folder, const std::string& command, int* rc) {
    return capture("cd " + shell_quote(folder.string()) + " && " + command + " 2>&1", rc);
  }

  fs::path save_dir_;
  int unzips_ = 0;
};

// A clip is fingerprinted as it lies in the day folder, whether it was
// copied there or written by ffmpeg; the Record and the search keep their
// eight keys.
TEST_F(ClipFingerprintTest, FilingStoresTheSha256OfTheFileAsFiled) {
  ScopedEnv path("PATH", "/usr/bin:/bin");
  const fs::path webm_dir = dir_ / "webm";
  fs::create_directories(webm_dir);
  const std::string webm = read_file(make_browser_like_webm(webm_dir, 1));
  struct Case {
    const char* name;
    std::string bytes;
    const char* ext;
  };
  // The first case is 3,145,728 bytes plus 4, so its size is not a whole number of MiB. The last
  // has no bytes at all and must still get a real digest, not an empty column.
  for (const Case& c : {Case{"copied as MP4", std::string(3 << 20, 'm') + "tail", "mp4"},
                        Case{"transcoded by ffmpeg", webm, "webm"}, Case{"empty clip", "", "mp4"}}) {
    SCOPED_TRACE(c.name);
    const json rec = save("FP-1", c.bytes, c.ext);
    const fs::path file = rec["file_path"].get<std::string>();
    ASSERT_TRUE(fs::is_regular_file(file));
    // The digest is compared with the file on disk, not with the bytes that were sent. For the
    // webm case these differ, because ffmpeg wrote the filed clip.
    EXPECT_EQ(stored_sha256(rec["id"]), sha256sum(file));
    // The ten keys are those spelled out in the JSON of the next test, from id to bad_picture_sec.
    // Adding the fingerprint to the answer would make it eleven and fail here.
    EXPECT_EQ(rec.size(), 10u);
  }
  const json rows = ok("search_history", kNoFilter);
  for (const auto& row : rows) EXPECT_EQ(row.size(), 10u);
}

// A history.db from before fingerprints gains the column on open; its rows
// keep their values and have none; an older program's insert, which names
// only its own columns, still works on the newer file.
TEST_F(ClipFingerprintTest, OlderFileGainsTheColumnAndOlderInsertsStillWork) {
  const fs::path old_dir = dir_ / "old";
  fs::create_directories(old_dir);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((old_dir / "history.db").string().c_str(), &db), SQLITE_OK);
    // This table has neither clip_sha256 nor columns for cut_short and bad_picture_sec, so opening
    // it has to cope with a file that lacks all of them.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE records (id INTEGER PRIMARY KEY AUTOINCREMENT, order_no TEXT NOT NULL, "
                           "file_path TEXT NOT NULL, started_at TEXT NOT NULL, duration_sec INTEGER NOT NULL, "
                           "file_size_mb REAL NOT NULL, scan_method TEXT NOT NULL, operator TEXT NOT NULL DEFAULT '');"
                           "INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, "
                           "scan_method, operator) VALUES ('OLD-1', '/c/old.mp4', '2024-05-01T10:00:00+07:00', 3, "
                           "0.5, 'camera', 'x');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  for (int opening = 0; opening < 2; ++opening) {  // the second open finds the column there
    auto db = open_history_db(old_dir);
    ASSERT_TRUE(db.ok()) << db.error();
    auto rows = query_records(**db, HistoryFilter{});
    ASSERT_TRUE(rows.ok());
    // The insert at the end of the first pass stays in the file, so the first open sees one row
    // and the second sees two.
    ASSERT_EQ(rows->size(), 1u + opening);
    // back() is OLD-1 in both passes, because the row added later has a later start time and comes
    // first. The old row reads as not cut short and with 0 bad seconds, although its table never
    // stored either.
    EXPECT_EQ(record_to_json(rows->back()).dump(),
              R"({"id":1,"order_no":"OLD-1","file_path":"/c/old.mp4","started_at":"2024-05-01T10:00:00+07:00",)"
              R"("duration_sec":3,"file_size_mb":0.5,"scan_method":"camera","operator":"x","cut_short":false,)"
              R"("bad_picture_sec":0})");
    EXPECT_EQ(sqlite3_exec((*db)->handle(),
                           "INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, "
                           "scan_method, operator) VALUES ('OLDER-APP', '/c/x.mp4', '2024-05-02T10:00:00+07:00', 1, "
                           "0.1, 'scanner', '')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // SQLite refuses to prepare a statement that names an unknown column, so SQLITE_OK proves the
    // column exists. LIMIT 0 keeps the rows out of it.
    EXPECT_EQ(sqlite3_exec((*db)->handle(), "SELECT 1 FROM records WHERE clip_sha256 IS NOT NULL LIMIT 0", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
  }
}

TEST_F(ClipFingerprintTest, CheckOfOneRecordTellsMatchesChangedMissingOrNoStoredHash) {
  // The three clips have the same bytes, and so the same digest at filing. Different answers
  // further down can only come from what is done to each file afterwards.
  const json kept = save("KEEP", "original bytes", "mp4");
  const json edited = save("EDIT", "original bytes", "mp4");
  const json gone = save("GONE", "original bytes", "mp4");
  fs::create_directories(dir_ / "c");
  write_file(dir_ / "c" / "legacy.mp4", "legacy");
  {
    auto db = state_->db.lock();
    // Inserting the record directly skips the filing step that takes the SHA-256, which leaves a
    // row like those of an older program. The file does exist, so the answer must be about the
    // missing digest and not a missing clip.
    ASSERT_TRUE(insert_record(*db, NewRecord{"LEGACY", (dir_ / "c" / "legacy.mp4").string(),
                                             "2024-05-01T10:00:00+07:00", 1, 0.1, "scanner", ""}));
  }
  // Ids rise by one per insert: KEEP, EDIT and GONE come first, so LEGACY is the id of KEEP plus
  // 3.
  const std::int64_t legacy_id = kept["id"].get<std::int64_t>() + 3;

  std::string bytes = read_file(edited["file_path"].get<std::string>());
  // Turns the g of "original" into an f. The length stays at 14 bytes, so a check by file size
  // would not notice.
  bytes[3] ^= 0x01;  // one byte changed after filing
  write_file(edited["file_path"].get<std::string>(), bytes);
  fs::remove(gone["file_path"].get<std::string>());

  EXPECT_EQ(status_of(kept["id"]), "matches");
  EXPECT_EQ(status_of(edited["id"]), "changed");
  EXPECT_EQ(status_of(gone["id"]), "missing");
  EXPECT_EQ(status_of(legacy_id), "no_stored_hash");
  EXPECT_EQ(call("verify_recording", {{"id", 999}}).text, "ไม่พบรายการนี้ในประวัติ");
  // The id is sent as a string where a number is required, so the call fails on its arguments
  // before any lookup. rfind with position 0 tests only the start of the message, leaving the rest
  // free to change.
  EXPECT_EQ(call("verify_recording", {{"id", "1"}}).text.rfind("invalid args `", 0), 0u);
}

// The archive checks out with stock tools after unzipping; a clip changed
// after filing fails sha256sum for exactly its own entry in a new export.
TEST_F(ClipFingerprintTest, ExportedZipVerifiesWithStockToolsAndShowsAChangedClip) {
  save("A-1", std::string(2 << 20, 'a'), "mp4");
  const json second = save("B-2", "second clip", "mp4");
  save("C-3", "third clip", "mp4");
  fs::create_directories(dir_ / "c");
  write_file(dir_ / "c" / "legacy.mp4", "filed before fingerprints");
  {
    auto db = state_->db.lock();
    ASSERT_TRUE(insert_record(*db, NewRecord{"LEGACY", (dir_ / "c" / "legacy.mp4").string(),
                                             "2024-05-01T10:00:00+07:00", 1, 0.1, "scanner", ""}));
  }

  const json report = ok("export_evidence_zip_checked", kNoFilter);
  // Three saved clips and the legacy one. Only the legacy clip has no stored digest, hence the
  // single clip hashed at export.
  EXPECT_EQ(report["clips"], 4);
  EXPECT_EQ(report["changed_clips"], 0);
  EXPECT_EQ(report["clips_hashed_at_export"], 1);
  const fs::path first = unzip(report["path"].get<std::string>());

  int rc = -1;
  // With --strict a badly formed line fails the check too. The manifest also holds a note starting
  // with #, which sha256sum skips as a comment, so the note must keep that form.
  std::string said = in(first, "sha256sum -c --strict manifest-sha256.txt", &rc);
  EXPECT_EQ(rc, 0) << said;
  said = in(first, "minisign -Vm manifest-sha256.txt -p station.pub", &rc);
  EXPECT_EQ(rc, 0) << said;
  // The time is 12:00:03 because three saves each added a second, while the direct insert and the
  // export leave the clock alone. A further save above would change this text.
  EXPECT_NE(said.find("Trusted comment: velkor evidence export; host: " + capture("hostname | tr -d '\\n'") +
                      "; time: 2024-05-23T12:00:03+07:00; clips: 4"),
            std::string::npos)
      << said;

  const std::string manifest = read_file(first / "manifest-sha256.txt");
  // The CSV has to be the first entry. The digest, two spaces and the name are the layout that
  // sha256sum reads back.
  EXPECT_EQ(manifest.rfind(sha256sum(first / "evidence.csv") + "  evidence.csv\n", 0), 0u) << manifest;
  const std::string legacy_line = sha256sum(dir_ / "c" / "legacy.mp4") + "  videos/2024-05-01_LEGACY.mp4\n";
  // The note must follow directly after the line of its clip, so both are searched for as one
  // string.
  EXPECT_NE(manifest.find(legacy_line + "# videos/2024-05-01_LEGACY.mp4: no SHA-256 was stored when this clip was "
                                        "filed; it was computed at export\n"),
            std::string::npos)
      << manifest;
  // The CSV entry keeps its exact bytes.
  clock_.set(clock_.now() + std::chrono::seconds(1));
  EXPECT_EQ(read_file(first / "evidence.csv"), read_file(ok("export_evidence", kNoFilter).get<std::string>()));

  std::string bytes = read_file(second["file_path"].get<std::string>());
  // Turns the s of "second clip" into a capital S, again without changing the length.
  bytes[0] ^= 0x20;
  write_file(second["file_path"].get<std::string>(), bytes);
  EXPECT_EQ(status_of(second["id"]), "changed");

  // Archive names carry the time to the second, so moving the clock gives this export a name of
  // its own.
  clock_.set(clock_.now() + std::chrono::seconds(1));
  const json again = ok("export_evidence_zip_checked", kNoFilter);
  EXPECT_EQ(again["changed_clips"], 1);
  const fs::path later = unzip(again["path"].get<std::string>());
  said = in(later, "sha256sum -c manifest-sha256.txt", &rc);
  EXPECT_NE(rc, 0);
  // The clips are listed newest first after the CSV. B-2 fails because the manifest gives the
  // digest stored at filing while the archive holds the file as it is now. Hashing again at export
  // would make this line say OK and hide the change.
  EXPECT_EQ(said,
            "evidence.csv: OK\n"
            "videos/2024-05-23_C-3.mp4: OK\n"
            "videos/2024-05-23_B-2.mp4: FAILED\n"
            "videos/2024-05-23_A-1.mp4: OK\n"
            "videos/2024-05-01_LEGACY.mp4: OK\n"
            "sha256sum: WARNING: 1 computed checksum did NOT match\n");
  said = in(later, "minisign -Vm manifest-sha256.txt -p station.pub", &rc);
  EXPECT_EQ(rc, 0) << said;  // the manifest itself is intact: the clip is what changed
  // The plain command answers the path alone, as before.
  clock_.set(clock_.now() + std::chrono::seconds(1));
  EXPECT_TRUE(ok("export_evidence_zip", kNoFilter).is_string());
}

// The station key is made once, owner-only, in Minisign's format (the stock
// tool can sign with it), and none of its bytes leave in an export.
TEST_F(ClipFingerprintTest, StationKeyIsOwnerOnlyStableAndNeverExported) {
  save("K-1", "clip", "mp4");
  const fs::path archive = ok("export_evidence_zip", kNoFilter).get<std::string>();
  const fs::path key = data_dir_ / "station.key";
  ASSERT_TRUE(fs::is_regular_file(key));
  // The mask keeps the nine permission bits, and they must equal 0600 exactly. A key readable by
  // the group, such as 0640, fails.
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const std::string key_text = read_file(key);
  // Takes the text between the first and the last newline, which is the base64 line if the file
  // has two lines and ends in a newline. For "c\nAB\n" the newlines are at 1 and 4, so it starts
  // at 2 and takes 2 characters, "AB".
  const std::string key_line = key_text.substr(key_text.find('\n') + 1, key_text.rfind('\n') - key_text.find('\n') - 1);
  // The decoded key ends in an 8-byte key id, a 64-byte secret key and a 32-byte checksum, 104
  // bytes together. Taking the first 72 of those drops the checksum.
  const std::string secret = capture("printf %s " + shell_quote(key_line) + " | base64 -d | tail -c 104 | head -c 72");
  ASSERT_EQ(secret.size(), 72u);  // key id and secret key
  const fs::path out = unzip(archive);
  // The archive is searched as raw bytes and again as unzipped files, because a compressed entry
  // would not show its contents in the raw archive.
  std::vector<fs::path> exported = {archive};
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (e.is_regular_file()) exported.push_back(e.path());
  }
  for (const fs::path& f : exported) {
    const std::string bytes = read_file(f);
    EXPECT_EQ(bytes.find(key_line), std::string::npos) << f;
    // Only the first 32 bytes of the secret key are looked for. The other 32 are the public key,
    // which is meant to leave in station.pub.
    EXPECT_EQ(bytes.find(secret.substr(8, 32)), std::string::npos) << f;  // the seed
  }

  // Minisign itself reads the key file and signs; the exported public key checks it.
  write_file(dir_ / "note.txt", "signed by the stock tool");
  int rc = -1;
  // Standard input is empty so that a password prompt could not hang the test. The && means the
  // return code covers both signing and checking.
  std::string said =
      capture("minisign -S -s " + shell_quote(key.string()) + " -m " + shell_quote((dir_ / "note.txt").string()) +
                  " </dev/null 2>&1 && minisign -V -m " + shell_quote((dir_ / "note.txt").string()) + " -p " +
                  shell_quote((out / "station.pub").string()) + " 2>&1",
              &rc);
  EXPECT_EQ(rc, 0) << said;

  // Later exports use the same key.
  clock_.set(clock_.now() + std::chrono::seconds(1));
  const fs::path next = unzip(ok("export_evidence_zip", kNoFilter).get<std::string>());
  EXPECT_EQ(read_file(next / "station.pub"), read_file(out / "station.pub"));
  // Signing must not rewrite the key file either, so it is compared byte for byte with its text
  // after the first export.
  EXPECT_EQ(read_file(key), key_text);
}

TEST_F(ClipFingerprintTest, DamagedStationKeyStopsTheExportAndIsKept) {
  write_file(data_dir_ / "station.key", "untrusted comment: something else\nnot base64\n");
  const auto reply = call("export_evidence_zip", kNoFilter);
  ASSERT_FALSE(reply.ok());
  EXPECT_NE(reply.text.find("is not an unencrypted Minisign Ed25519 secret key"), std::string::npos) << reply.text;
  // The file must stay as it was. Replacing it with a new key would let the export succeed under a
  // different identity and destroy whatever could still be recovered.
  EXPECT_EQ(read_file(data_dir_ / "station.key"), "untrusted comment: something else\nnot base64\n");
  // Nothing moved the clock in this test, so this is the name the archive would have had. It must
  // not exist, not even as a partial file.
  EXPECT_FALSE(fs::exists(save_dir_ / "Exports" / "velkor-evidence-20240523-120000.zip"));
}

}  // namespace
}  // namespace velkor::testing
