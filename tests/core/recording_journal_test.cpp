// Recordings journaled while they are recorded, with the real ffmpeg: the
// stop files the journal by the saving rules; recovery files what an
// interruption left, a journal cut at any byte gives a playable clip of what
// it holds or is set aside (never deleted), and a journal that cannot be
// filed now stays for the next start.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "platform/journal_file.h"
#include "recordings_support.h"

namespace velkor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A WebM the way a browser's recorder streams it: clusters of about a
// second with sizes left open, no index, 6 seconds at 15 frames a second.
const std::string& live_webm() {
  static const std::string bytes = [] {
    const auto dir = make_temp_dir("live");
    const auto out = dir / "live.webm";
    int rc = 0;
    capture(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=15 -t 6 -c:v libvpx -b:v 300k"
        " -deadline realtime -cluster_time_limit 1000 -live 1 -f webm " +
            shell_quote(out.string()) + " 2>&1",
        &rc);
    EXPECT_EQ(rc, 0);
    std::string b = read_file(out);
    fs::remove_all(dir);
    return b;
  }();
  return bytes;
}

double clip_seconds(const fs::path& clip) {
  const std::string out =
      capture("ffprobe -v error -show_entries format=duration -of csv=p=0 " + shell_quote(clip.string()));
  return out.empty() ? -1.0 : std::stod(out);
}

class JournalTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    save_dir_ = dir_ / "clips";
    set_save_dir(save_dir_.string());
  }
  void set_save_dir(const std::string& dir) { ok("save_settings", {{"settings", {{"saveDir", dir}}}}); }

  std::string begin(const std::string& order_no) {
    return ok("begin_recording", {{"orderNo", order_no},
                                  {"scanMethod", "scanner"},
                                  {"operator", "สมชาย"},
                                  {"mimeType", "video/webm;codecs=vp8"},
                                  {"ext", "webm"}})
        .get<std::string>();
  }
  // Appends the bytes in pieces of about a second's worth.
  void append_all(const std::string& id, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 40000) {
      ok("append_recording", {{"recordingId", id}, {"piece", base64(bytes.substr(at, 40000))}});
    }
  }
  // A journal as an interruption leaves it: on disk, nobody holding it,
  // its last piece written at the clock's time; the clock then moves on.
  std::string interrupted(const std::string& order_no, std::string_view bytes) {
    const std::string id = begin(order_no);
    append_all(id, bytes);
    state_->journals.abandon_all();
    const auto written = std::chrono::time_point_cast<std::chrono::system_clock::duration>(clock_.now());
    fs::last_write_time(data_dir_ / "journals" / (id + ".webm"), std::chrono::file_clock::from_sys(written));
    clock_.set(clock_.now() + std::chrono::seconds(10));
    return id;
  }
  json recover() { return ok("recover_recordings"); }

  std::vector<std::string> journal_files(const std::string& sub = "") const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data_dir_ / "journals" / sub, ec)) {
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    }
    return names;
  }
  json rows() const {
    json out = json::array();
    sqlite3* db = nullptr;
    sqlite3_open((data_dir_ / "history.db").c_str(), &db);
    // The app's background workers (time-stamps, archive, preparation) may
    // be writing at this moment: wait for them as the app's readers do.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT order_no, file_path, duration_sec, recovered FROM records ORDER BY id", -1, &st,
                           nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db);
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      out.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                     reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_int(st, 2),
                     sqlite3_column_int(st, 3)});
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }

  fs::path save_dir_;
};

TEST_F(JournalTest, StopFilesTheJournalByTheSavingRules) {
  const std::string id = begin("A/B:1");
  EXPECT_EQ(journal_files().size(), 2u);
  append_all(id, live_webm());
  const json record = ok("finish_recording", {{"recordingId", id}, {"durationSec", 6}});

  const fs::path clip = save_dir_ / "2024-05-23" / "A_B_1.mp4";
  EXPECT_EQ(record["file_path"], clip.string());
  EXPECT_EQ(record["order_no"], "A/B:1");
  EXPECT_EQ(record["duration_sec"], 6);
  EXPECT_EQ(record["started_at"], "2024-05-23T12:00:00+07:00");
  EXPECT_EQ(probe_video(clip).codec, "h264");
  EXPECT_NEAR(clip_seconds(clip), 6.0, 0.5);
  EXPECT_EQ(rows(), json::parse(R"([["A/B:1", ")" + clip.string() + R"(", 6, 0]])"));
  EXPECT_TRUE(journal_files().empty());
  // The answer has exactly the keys of every other Record answer.
  std::vector<std::string> keys;
  for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys.size(), 10u);
  EXPECT_EQ(record["cut_short"], false);
  EXPECT_EQ(record["bad_picture_sec"], 0);
}

// The row says what the file holds, whatever the page's timer counted, and
// keeps what the page saw of the camera; marks that make no sense are
// refused before anything is filed.
TEST_F(JournalTest, AStopFilesTheClipsOwnLengthAndWhatThePageSawOfTheCamera) {
  const std::string id = begin("CF-1");
  append_all(id, live_webm());
  struct Refused {
    json marks;
    const char* error;
  };
  for (const Refused& r :
       {Refused{{{"cutShort", "yes"}},
                "invalid args `cutShort` for command `finish_recording`: invalid type: string \"yes\", expected a "
                "boolean"},
        Refused{{{"cutShort", true}, {"badPictureSec", -2}}, "invalid value: badPictureSec -2, expected 0 or more"}}) {
    json args = {{"recordingId", id}, {"durationSec", 13}};
    args.update(r.marks);
    EXPECT_EQ(call("finish_recording", args).text, r.error);
    EXPECT_EQ(journal_files().size(), 2u);
  }
  const json record =
      ok("finish_recording", {{"recordingId", id}, {"durationSec", 13}, {"cutShort", true}, {"badPictureSec", 3}});
  const fs::path clip = record["file_path"].get<std::string>();
  EXPECT_NEAR(clip_seconds(clip), 6.0, 0.5);
  EXPECT_EQ(record["duration_sec"], 6);
  EXPECT_EQ(record["cut_short"], true);
  EXPECT_EQ(record["bad_picture_sec"], 3);
  const json found = ok("search_history", {{"query", "CF-1"}, {"dateFrom", ""}, {"dateTo", ""}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], record);
  // Null marks count as none, as from a page that sends none.
  const std::string next = begin("CF-2");
  append_all(next, live_webm());
  const json plain = ok("finish_recording",
                        {{"recordingId", next}, {"durationSec", 6}, {"cutShort", nullptr}, {"badPictureSec", nullptr}});
  EXPECT_EQ(plain["cut_short"], false);
  EXPECT_EQ(plain["bad_picture_sec"], 0);
}

TEST_F(JournalTest, AFailedStopKeepsTheJournalForARetry) {
  const std::string id = begin("SO-1");
  append_all(id, live_webm());
  set_save_dir("");
  EXPECT_EQ(call("finish_recording", {{"recordingId", id}, {"durationSec", 6}}).text, "ยังไม่ได้ตั้งค่าโฟลเดอร์เก็บวีดีโอ");
  EXPECT_EQ(journal_files().size(), 2u);
  set_save_dir(save_dir_.string());
  ok("finish_recording", {{"recordingId", id}, {"durationSec", 6}});
  EXPECT_TRUE(journal_files().empty());
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(JournalTest, RecoveryFilesInterruptedJournalsWithTheirOwnDuration) {
  interrupted("SO-1", live_webm());
  interrupted("SO-1", live_webm().substr(0, live_webm().size() / 2));
  clock_.set(utc_time_point(2024, 5, 30, 5, 0, 0));  // recovered a week later
  const json report = recover();
  EXPECT_EQ(report["recovered"], 2);
  EXPECT_EQ(report["kept"], 0);
  const json r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0][3], 1);
  EXPECT_EQ(r[1][3], 1);
  EXPECT_NEAR(r[0][2].get<int>(), 6, 1);
  EXPECT_NEAR(r[1][2].get<int>(), 3, 1);
  // Filed on the day the recording was made, as of its last piece.
  EXPECT_EQ(r[0][1], (save_dir_ / "2024-05-23" / "SO-1.mp4").string());
  EXPECT_EQ(r[1][1], (save_dir_ / "2024-05-23" / "SO-1_(2).mp4").string());
  EXPECT_TRUE(fs::exists(save_dir_ / "2024-05-23" / "SO-1.mp4"));
  EXPECT_TRUE(fs::exists(save_dir_ / "2024-05-23" / "SO-1_(2).mp4"));
  EXPECT_TRUE(journal_files().empty());
}

TEST_F(JournalTest, AJournalThatCannotBeFiledNowStaysForTheNextStart) {
  interrupted("SO-1", live_webm());
  set_save_dir("");
  json report = recover();
  EXPECT_EQ(report["recovered"], 0);
  EXPECT_EQ(report["kept"], 1);
  EXPECT_EQ(report["error"], "ยังไม่ได้ตั้งค่าโฟลเดอร์เก็บวีดีโอ");
  EXPECT_EQ(journal_files().size(), 2u);
  EXPECT_TRUE(rows().empty());

  set_save_dir(save_dir_.string());
  report = recover();
  EXPECT_EQ(report["recovered"], 1);
  EXPECT_TRUE(journal_files().empty());
}

TEST_F(JournalTest, RecoveryLeavesJournalsThatAreStillBeingWritten) {
  const std::string theirs = interrupted("SO-OTHER", live_webm());
  const std::string mine = begin("SO-LIVE");  // open in this process
  append_all(mine, live_webm());
  // Another process holding the journal: its lock is held on the media file.
  auto held = JournalFile::open_existing(data_dir_ / "journals" / (theirs + ".webm"));
  ASSERT_TRUE(held) << held.error();
  const json report = recover();
  EXPECT_EQ(report["recovered"], 0);
  EXPECT_EQ(journal_files().size(), 4u);
  ok("append_recording", {{"recordingId", mine}, {"piece", base64("x")}});
}

// Clips are filed on one thread while a recovery may run on another: a
// journal taken for filing stays taken, open or on disk, until its filing
// has dropped it, also after its lock is released.
TEST_F(JournalTest, AJournalBeingFiledIsNotTakenASecondTime) {
  const std::string open = begin("SO-OPEN");
  append_all(open, live_webm());
  const std::string left = interrupted("SO-LEFT", live_webm());
  {
    std::vector<HeldJournal> held;
    for (const std::string& id : {open, left}) {
      auto taken = state_->journals.take(id);
      ASSERT_TRUE(taken) << taken.error();
      taken->lock.reset();  // as a filing does just before it removes the files
      held.push_back(std::move(*taken));
      bool busy = false;
      EXPECT_FALSE(state_->journals.take(id, &busy));
      EXPECT_TRUE(busy);
    }
    EXPECT_EQ(recover()["recovered"], 0);
  }
  EXPECT_EQ(recover()["recovered"], 2);
  EXPECT_EQ(rows().size(), 2u);
}

// Power lost mid-write: the journal ends at any byte. What holds a key
// frame becomes a playable clip of what is there; what does not is set
// aside with its description, never deleted.
TEST_F(JournalTest, AJournalCutAtAnyByteIsRecoveredOrSetAside) {
  const std::string& full = live_webm();
  struct Cut {
    std::size_t bytes;
    bool playable;
  };
  const std::vector<Cut> cuts = {
      {0, false},                     // nothing written
      {20, false},                    // inside the EBML header
      {150, false},                   // inside the track description
      {full.size() / 5 + 7, true},    // inside a frame of the first second
      {full.size() / 2 + 333, true},  // inside a later frame
      {full.size() - 1, true},        // all but the last byte
      {full.size(), true},            // whole
  };
  int expected_playable = 0;
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.bytes);
    interrupted("CUT-" + std::to_string(cut.bytes), full.substr(0, cut.bytes));
    if (cut.playable) ++expected_playable;
  }
  const json report = recover();
  EXPECT_EQ(report["recovered"], expected_playable);
  EXPECT_EQ(report["unplayable"], static_cast<int>(cuts.size()) - expected_playable);
  EXPECT_EQ(report["kept"], 0);

  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.bytes);
    const fs::path clip = save_dir_ / "2024-05-23" / ("CUT-" + std::to_string(cut.bytes) + ".mp4");
    EXPECT_EQ(fs::exists(clip), cut.playable);
    if (cut.playable) {
      EXPECT_GT(probe_video(clip).frames, 0);
      EXPECT_LE(clip_seconds(clip), 6.5);
    }
  }
  EXPECT_TRUE(journal_files().empty());
  // Each unplayable journal keeps its description and its media aside.
  EXPECT_EQ(journal_files("unplayable").size(), 2 * (cuts.size() - expected_playable));
  EXPECT_EQ(report["unplayableOrders"].size(), cuts.size() - static_cast<std::size_t>(expected_playable));
}

TEST_F(JournalTest, IdsAndPiecesFromThePageAreChecked) {
  const std::string id = begin("SO-1");
  EXPECT_EQ(call("append_recording", {{"recordingId", id}, {"piece", "not base64!"}}).text,
            "invalid recording piece: expected standard base64 text");
  for (const char* bad : {"../../etc/passwd", "", "ABC", "1-2/3"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(call("append_recording", {{"recordingId", bad}, {"piece", "AA=="}}).ok());
    EXPECT_EQ(call("finish_recording", {{"recordingId", bad}, {"durationSec", 1}}).text, "invalid recording id");
    EXPECT_FALSE(call("discard_recording", {{"recordingId", bad}}).ok());
  }
  EXPECT_EQ(call("begin_recording",
                 {{"orderNo", "x"}, {"scanMethod", "s"}, {"operator", ""}, {"mimeType", ""}, {"ext", "../x"}})
                .text,
            "invalid extension: \"../x\" (expected 1 to 16 ASCII letters or digits)");
  ok("discard_recording", {{"recordingId", id}});
  EXPECT_TRUE(journal_files().empty());
  EXPECT_TRUE(rows().empty());
}

TEST(HistorySchema, AnOlderFileGainsTheAddedColumnsAndKeepsItsRows) {
  const auto dir = make_temp_dir("schema");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "history.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE records (id INTEGER PRIMARY KEY AUTOINCREMENT, order_no TEXT NOT NULL, "
                         "file_path TEXT NOT NULL, started_at TEXT NOT NULL, duration_sec INTEGER NOT NULL, "
                         "file_size_mb REAL NOT NULL, scan_method TEXT NOT NULL, operator TEXT NOT NULL DEFAULT '');"
                         "INSERT INTO records (order_no, file_path, started_at, duration_sec, file_size_mb, "
                         "scan_method) VALUES ('OLD', '/x.mp4', '2024-05-23T12:00:00+07:00', 3, 0.1, 'scanner');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  FixedClock clock(utc_time_point(2024, 5, 23, 5, 0, 0));
  for (int open = 0; open < 2; ++open) {  // the second open finds the column in place
    auto outcome = run_startup_hook(clock, dir);
    ASSERT_FALSE(outcome.error) << outcome.error->fatal_text();
  }
  sqlite3_open((dir / "history.db").c_str(), &db);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db, "SELECT order_no, recovered, cut_short, bad_picture_sec FROM records", -1, &st, nullptr),
      SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "OLD");
  for (int column = 1; column <= 3; ++column) EXPECT_EQ(sqlite3_column_int(st, column), 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velkor::testing
