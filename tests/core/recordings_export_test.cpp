// The CSV and ZIP evidence exports, read back byte for byte and, for the
// archive, by an independent reader (Python's zipfile).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "history/history_db.h"
#include "recordings/evidence_csv.h"
#include "recordings/utf8_text.h"
#include "recordings/zip_entry_names.h"
#include "recordings_support.h"

namespace velkor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The search arguments for tests that export every row they added; a test that narrows the search
// passes its own object with the same three keys.
const json kNoFilter = {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}};

// Keeps the clips outside the save folder, so whatever appears under save_dir_ / "Exports" was put
// there by an export and can be counted.
class EvidenceExportTest : public AppFixture {
 protected:
  // The base set-up must run first, since dir_ and the command calls rely on it. The save folder
  // is only named in the settings here, not created.
  void SetUp() override {
    AppFixture::SetUp();
    save_dir_ = dir_ / "save";
    clips_ = dir_ / "clips";
    fs::create_directories(clips_);
    ok("save_settings", {{"settings", {{"saveDir", save_dir_.string()}}}});
  }

  // Inserts the row straight into the database and never looks at the file, so a test can record a
  // path that does not exist or is a folder. A failed ASSERT here leaves only this helper, not the
  // calling test.
  void add(const std::string& order_no, const std::string& started_at, const fs::path& file,
           const std::string& op = "op", double mb = 0.0, std::int64_t duration = 5, bool cut_short = false,
           std::int64_t bad_picture_sec = 0) {
    NewRecord row{order_no, file.string(), started_at, duration, mb, "scanner", op, cut_short, bad_picture_sec};
    auto db = state_->db.lock();
    ASSERT_TRUE(insert_record(*db, row).ok());
  }
  // A clip file with its own content.
  fs::path clip(const std::string& name, const std::string& content) {
    write_file(clips_ / name, content);
    return clips_ / name;
  }

  // The archive as Python's zipfile sees it; the CSV entry written to a file.
  json read_zip(const fs::path& archive, const fs::path& csv_out) {
    const std::string script = std::string(VELKOR_TEST_SOURCE_DIR) + "/support/recordings_zip_listing.py";
    int rc = 0;
    // Each path is quoted for the shell on its own; the script also gets the name of the entry to
    // write out to csv_out.
    const std::string out = capture("python3 " + shell_quote(script) + " " + shell_quote(archive.string()) +
                                        " evidence.csv " + shell_quote(csv_out.string()),
                                    &rc);
    EXPECT_EQ(rc, 0) << out;
    // With exceptions turned off, output that is not JSON gives a discarded value instead of
    // ending the test with a parse exception.
    return json::parse(out, nullptr, false);
  }
  // Keeps the listing's order, so comparing the result also checks the order of the entries.
  static std::vector<std::string> names(const json& listing) {
    std::vector<std::string> out;
    for (const auto& e : listing["entries"]) out.push_back(e["name"]);
    return out;
  }

  fs::path save_dir_;
  fs::path clips_;
};

// The rows go in oldest first and are expected newest first.
TEST_F(EvidenceExportTest, CsvQuotesEveryTextAndWritesShortestNumbers) {
  add("ab\"c", "2024-05-23T10:00:00+07:00", "/clips/ab\"c.mp4", "", 0.3, 12);
  add("B-2", "2024-05-23T11:00:00+07:00", "/clips/B, 2.mp4", "Somchai, \"Som\"\nline 2", 4.0, -3);
  add("ก-3", "2024-05-23T12:00:00.123+07:00", "/clips/ก-3.mp4", "สมชาย", 0.0, 0, true, 7);

  const json path = ok("export_evidence", kNoFilter);
  // The stamp comes from the fixture's clock, not from the rows: the ZIP test below uses rows from
  // 2025 and gets the same stamp.
  const fs::path expected_path = save_dir_ / "Exports" / "velkor-evidence-20240523-120000.csv";
  EXPECT_EQ(path, expected_path.string());
  // The file starts with the UTF-8 byte order mark. Text fields are quoted even when empty, and an
  // inner quote is doubled, so ab"c becomes "ab""c"; a comma or line break stays as it is inside
  // the quotes. Numbers and flags are bare: 4.0 gives 4, and true gives 1.
  EXPECT_EQ(read_file(expected_path),
            "\xEF\xBB\xBF"
            "order_no,started_at,duration_sec,file_size_mb,scan_method,operator,file_path,cut_short,bad_picture_sec\n"
            "\"ก-3\",\"2024-05-23T12:00:00.123+07:00\",0,0,\"scanner\",\"สมชาย\",\"/clips/ก-3.mp4\",1,7\n"
            "\"B-2\",\"2024-05-23T11:00:00+07:00\",-3,4,\"scanner\",\"Somchai, \"\"Som\"\"\nline 2\",\"/clips/B, "
            "2.mp4\",0,0\n"
            "\"ab\"\"c\",\"2024-05-23T10:00:00+07:00\",12,0.3,\"scanner\",\"\",\"/clips/ab\"\"c.mp4\",0,0\n");
}

TEST(BareNumber, ShortestRoundTripWithoutExponentOrTrailingZeros) {
  struct Case {
    double value;
    const char* text;
  };
  // 0.1 + 0.2 is a different double from 0.3 and needs 17 digits to read back the same. The last
  // two values are ones that common formatting would write with an exponent.
  for (const Case& c :
       {Case{0.0, "0"}, Case{4.0, "4"}, Case{0.3, "0.3"}, Case{12.3, "12.3"}, Case{1024.5, "1024.5"},
        Case{0.1 + 0.2, "0.30000000000000004"}, Case{1e21, "1000000000000000000000"}, Case{1e-7, "0.0000001"}}) {
    EXPECT_EQ(bare_number(c.value), c.text);
  }
}

// Entry names follow the clip-name rules: no NUL, each fits one file name
// where the archive is unpacked, and repeats are numbered.
TEST(ZipEntryNames, OddOrderNumbersGiveLegalUniqueNames) {
  // This letter takes three bytes in UTF-8, so 100 of them make 300 bytes: over the limit in bytes
  // though not in characters, and a cut at the wrong byte would split a letter.
  std::string thai_100;
  for (int i = 0; i < 100; ++i) thai_100 += "ก";
  // The explicit length keeps the NUL; built from the bare literal, the string would end after
  // "A". Two values appear twice to force numbering, one of them too long, so its number must fit
  // within the limit as well.
  const std::string orders[] = {std::string("A\0B", 3),
                                std::string("A\0B", 3),
                                std::string(300, 'A'),
                                std::string(300, 'A'),
                                thai_100,
                                std::string(2000, 'u'),
                                "../x"};
  // One namer serves all the orders because it has to remember the names it has given out in order
  // to number a repeat.
  ZipEntryNamer namer;
  std::set<std::string> seen;
  for (const std::string& order : orders) {
    Record r;
    r.order_no = order;
    r.started_at = "2025-01-31T10:00:00+07:00";
    const std::string name = namer.claim(r, "webm");
    SCOPED_TRACE(name);
    // rfind with position 0 tests for a prefix. It must hold before the next step, which cuts off
    // the seven characters of "videos/".
    ASSERT_EQ(name.rfind("videos/2025-01-31_", 0), 0u);
    const std::string file = name.substr(7);
    EXPECT_EQ(file.find('\0'), std::string::npos);
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_LE(file.size(), 255u);
    EXPECT_TRUE(is_valid_utf8(name));
    EXPECT_TRUE(seen.insert(name).second);
  }
  // The NUL turns into an underscore, and the repeat's number goes before the extension.
  EXPECT_TRUE(seen.count("videos/2025-01-31_A_B.webm"));
  EXPECT_TRUE(seen.count("videos/2025-01-31_A_B_(2).webm"));
}

// The clock does not move between the two exports, so both get the same file name and the second
// takes the place of the first.
TEST_F(EvidenceExportTest, CsvFollowsTheSearchAndReplacesAnExportOfTheSameSecond) {
  EXPECT_EQ(read_file(ok("export_evidence", kNoFilter).get<std::string>()),
            "\xEF\xBB\xBF"
            "order_no,started_at,duration_sec,file_size_mb,scan_method,operator,file_path,cut_short,bad_picture_sec\n");
  add("XAB-01", "2024-05-23T10:00:00+07:00", "/c/1.mp4");
  add("Z-9", "2024-05-23T10:00:01+07:00", "/c/2.mp4");
  // The lower-case "ab" has to find XAB-01, so the match ignores case and may start inside the
  // order number.
  const std::string second = read_file(ok("export_evidence", {{"query", "ab"}, {"dateFrom", ""}, {"dateTo", ""}}));
  EXPECT_NE(second.find("XAB-01"), std::string::npos);
  EXPECT_EQ(second.find("Z-9"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(save_dir_ / "Exports"), fs::directory_iterator()), 1);
}

// The two messages differ only in how the last word is spelled. Each is compared exactly, so
// making them alike breaks this test.
TEST_F(EvidenceExportTest, UnsetSaveFolderHasEachCommandsOwnMessage) {
  ok("save_settings", {{"settings", {{"saveDir", ""}}}});
  EXPECT_EQ(call("export_evidence", kNoFilter).text, "ยังไม่ได้ตั้งค่าโฟลเดอร์เก็บวีดีโอ");
  EXPECT_EQ(call("export_evidence_zip", kNoFilter).text, "ยังไม่ได้ตั้งค่าโฟลเดอร์เก็บวิดีโอ");
}

TEST_F(EvidenceExportTest, ExportFolderThatCannotBeMadeGivesTheSystemText) {
  // A regular file stands where the save folder should be, so no folder can be made beneath it;
  // Linux reports this as error 20, not a directory.
  write_file(dir_ / "file", "");
  ok("save_settings", {{"settings", {{"saveDir", (dir_ / "file").string()}}}});
  for (const char* command : {"export_evidence", "export_evidence_zip"}) {
    const auto reply = call(command, kNoFilter);
    ASSERT_FALSE(reply.ok());
    EXPECT_NE(reply.text.find("(os error 20)"), std::string::npos) << reply.text;
  }
}

TEST_F(EvidenceExportTest, ZipHoldsTheCsvThenEachExistingClipInSearchOrder) {
  // 3 MiB plus 17 bytes is 3145745, an odd number, so copying in blocks of any larger power of two
  // ends with a partly filled block.
  const std::string big(3 * 1024 * 1024 + 17, 'v');
  // Entry names come from the date and order number in search order, not from the names on disk.
  // The 11:00 clip is newer, so A123_(2).mp4 is stored as 2025-01-31_A123.mp4 and the older
  // A123.mp4 gets the _(2).
  add("A123", "2025-01-31T10:00:00+07:00", clip("A123.mp4", "older A123"));
  add("A123", "2025-01-31T11:00:00+07:00", clip("A123_(2).mp4", big));
  // A/1 and A:1 are different orders that both clean to A_1, so repeats must be detected on the
  // cleaned name.
  add("A/1", "2025-01-30T09:00:00+07:00", clip("A_1.webm", "slash"));
  add("A:1", "2025-01-30T08:00:00+07:00", clip("A_1_(2).webm", "colon"));
  // None of these three file names has a usable extension, and their entries get mp4 instead.
  add("NOEXT", "2025-01-29T08:00:00+07:00", clip("noext", "no extension"));
  add("DOT", "2025-01-29T07:00:00+07:00", clip(".hidden", "leading dot"));
  add("BLANK", "2025-01-29T06:00:00+07:00", clip("blank. ", "blank extension"));
  add("GONE", "2025-01-28T08:00:00+07:00", clips_ / "deleted.mp4");
  // A folder with a clip's name exists but is not a file, so like the deleted clip it gets no
  // entry.
  fs::create_directories(clips_ / "folder.mp4");
  add("FOLDER", "2025-01-28T07:00:00+07:00", clips_ / "folder.mp4");
  add("ก ข", "2025-01-27T07:00:00+07:00", clip("thai.MOV", "thai"));

  const std::string csv_path = ok("export_evidence", kNoFilter);
  const json zip_path = ok("export_evidence_zip", kNoFilter);
  const fs::path archive = save_dir_ / "Exports" / "velkor-evidence-20240523-120000.zip";
  ASSERT_EQ(zip_path, archive.string());

  const json listing = read_zip(archive, dir_ / "csv-entry");
  ASSERT_FALSE(listing.is_discarded());
  EXPECT_TRUE(listing["first_bad"].is_null());  // every CRC matches
  EXPECT_EQ(listing["comment"], "");
  EXPECT_EQ(names(listing), (std::vector<std::string>{
                                "evidence.csv",
                                "videos/2025-01-31_A123.mp4",
                                "videos/2025-01-31_A123_(2).mp4",
                                "videos/2025-01-30_A_1.webm",
                                "videos/2025-01-30_A_1_(2).webm",
                                "videos/2025-01-29_NOEXT.mp4",
                                "videos/2025-01-29_DOT.mp4",
                                "videos/2025-01-29_BLANK.mp4",
                                "videos/2025-01-27_ก ข.MOV",
                                "manifest-sha256.txt",
                                "manifest-sha256.txt.minisig",
                                "station.pub",
                            }));
  // Method 8 is deflate, 1980-01-01 is the earliest date a ZIP entry can hold, and 0100644 is a
  // regular file with rw-r--r-- rights. The date is the same for every entry, whatever the clock
  // or the clip says.
  for (const auto& e : listing["entries"]) {
    SCOPED_TRACE(e["name"].get<std::string>());
    EXPECT_EQ(e["method"], 8);
    EXPECT_EQ(e["date_time"], json::array({1980, 1, 1, 0, 0, 0}));
    EXPECT_EQ(e["mode"], 0100644);
    EXPECT_EQ(e["create_system"], 3);  // Unix
    EXPECT_EQ(e["encrypted"], false);
    EXPECT_EQ(e["comment"], "");
    EXPECT_EQ(e["extra"], "");  // no ZIP64 or other extra fields for small entries
  }
  // Entry 0 is the CSV, so entry 1 is the newest clip, the big one.
  EXPECT_EQ(listing["entries"][1]["size"], big.size());
  // The CSV entry is the CSV export byte for byte, the missing clip included.
  const std::string csv_entry = read_file(dir_ / "csv-entry");
  EXPECT_EQ(csv_entry, read_file(csv_path));
  EXPECT_NE(csv_entry.find("deleted.mp4"), std::string::npos);
  // A clip's data comes back unchanged.
  EXPECT_EQ(
      capture(
          "python3 -c " +
          shell_quote("import sys,zipfile;sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())") +
          " " + shell_quote(archive.string()) + " 'videos/2025-01-30_A_1_(2).webm'"),
      "colon");
}

TEST_F(EvidenceExportTest, ZipOfAnEmptySearchHoldsOnlyTheHeaderAndItsSignedManifest) {
  const fs::path archive = ok("export_evidence_zip", kNoFilter).get<std::string>();
  const json listing = read_zip(archive, dir_ / "csv-entry");
  // The manifest, its signature and the public key are present even when there are no clips to
  // list.
  EXPECT_EQ(names(listing), (std::vector<std::string>{"evidence.csv", "manifest-sha256.txt",
                                                      "manifest-sha256.txt.minisig", "station.pub"}));
  EXPECT_EQ(read_file(dir_ / "csv-entry"),
            "\xEF\xBB\xBF"
            "order_no,started_at,duration_sec,file_size_mb,scan_method,operator,file_path,cut_short,bad_picture_sec\n");
}

// A clip that cannot be opened, or that ends before its size, stops the
// export with the system's text, and no archive is left: an export missing
// clips must not pass for the evidence asked for. (Kernel attribute files
// serve as such clips: a write-only one refuses reading even to root, and a
// readable one reports 4096 bytes but holds a few.)
TEST_F(EvidenceExportTest, ZipFailingPartWayLeavesNoArchive) {
  struct Case {
    const char* name;
    const char* file;
    const char* error;
  };
  // The second text has no error number, because reaching the end of a file early is not a failed
  // system call.
  const Case cases[] = {
      {"cannot be opened", "/sys/bus/pci/rescan", "Permission denied (os error 13)"},
      {"shorter than its size", "/sys/devices/system/cpu/online", "Premature end of file"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Skipping leaves the whole test, so the cases after an unavailable file are not run either.
    if (!fs::is_regular_file(c.file)) GTEST_SKIP() << c.file << " is not available here";
    ++n;
    // A new second gives each case its own archive name.
    clock_.set(clock_.now() + std::chrono::seconds(1));
    const std::string day = "2025-02-0" + std::to_string(n);
    // The times put the bad clip between two good ones in search order, so the failure comes after
    // a clip has already been added. The number in the order, as in "-2", lets the query pick out
    // this case's rows alone.
    add("OK1-" + std::to_string(n), day + "T10:00:00+07:00", clip("ok1-" + std::to_string(n) + ".mp4", "first"));
    add("BAD-" + std::to_string(n), day + "T09:00:00+07:00", c.file);
    add("OK2-" + std::to_string(n), day + "T08:00:00+07:00", clip("ok2-" + std::to_string(n) + ".mp4", "third"));
    const auto reply =
        call("export_evidence_zip", {{"query", "-" + std::to_string(n)}, {"dateFrom", ""}, {"dateTo", ""}});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.text, c.error);
    // The folder itself must exist, as is_empty throws otherwise, and it may hold neither an
    // archive nor a half-written temporary file.
    EXPECT_TRUE(fs::is_empty(save_dir_ / "Exports"));
  }
}

}  // namespace
}  // namespace velkor::testing
