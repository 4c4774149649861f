// save_recording through the dispatcher with the real ffmpeg: day folders,
// clip names, transcoding and its fall-backs, the history row.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/utf8_path.h"
#include "history/record.h"
#include "recordings/clip_path.h"
#include "recordings/file_name_fit.h"
#include "recordings/file_stem.h"
#include "recordings/transcode.h"
#include "recordings/utf8_text.h"
#include "recordings_support.h"

namespace velkor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The clip is kept as bytes in memory, so it outlives the folder it was made in. A frame count of
// 0 would make the frame comparison meaningless, which is why the first test asserts that it is
// above 0.
struct SampleClip {
  std::string bytes;
  long frames = 0;
};

// A two-second clip of `make`, made once for the suite (ffmpeg runs are not cheap).
SampleClip make_sample(const char* name, fs::path (*make)(const fs::path&, int)) {
  const auto dir = make_temp_dir(name);
  const auto file = make(dir, 2);
  SampleClip c{read_file(file), probe_video(file).frames};
  fs::remove_all(dir);
  return c;
}

const SampleClip& sample_webm() {
  static const SampleClip clip = make_sample("webm", make_browser_like_webm);
  return clip;
}

const SampleClip& sample_h264_matroska() {
  static const SampleClip clip = make_sample("mkv", make_browser_like_h264_matroska);
  return clip;
}

void write_script(const fs::path& path, const std::string& body) {
  // The scripts find their own tools whatever PATH the test sets.
  write_file(path, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body + "\n");
  // The execute bit is set after writing because a newly written file does not normally have it,
  // and without it the script could not be started as ffmpeg.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

class SaveRecordingTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The space in the folder name checks that paths reach ffmpeg as single arguments. The folder
    // is not created here: the save has to make it, and the refusal tests rely on it being absent.
    save_dir_ = dir_ / "clips with space";
    ok("save_settings", {{"settings", {{"saveDir", save_dir_.string()}}}});
  }

  // The clip travels as a JSON array of numbers. Converting to uint8_t first turns a byte such as
  // 0xFF into 255, where a signed char would give -1.
  static json args(const std::string& order_no, const std::string& bytes, const std::string& ext) {
    return {{"orderNo", order_no},
            {"bytes", std::vector<std::uint8_t>(bytes.begin(), bytes.end())},
            {"ext", ext},
            {"durationSec", 5},
            {"scanMethod", "scanner"},
            {"operator", "สมชาย"}};
  }
  json save(const std::string& order_no, const std::string& bytes, const std::string& ext) {
    return ok("save_recording", args(order_no, bytes, ext));
  }

  // The folder is named after the local date, not the UTC one. The default is the day on which the
  // fixture's clock starts.
  fs::path day(const char* date = "2024-05-23") const { return save_dir_ / date; }
  // Rebuilds the name of the temporary file that a save is expected to use, so the tests can check
  // that it is gone. It needs the sanitised stem and an unmoved clock: A/B:1 at the starting time
  // gives velkor_A_B_1_1716440400000.webm. If the pattern changes in the save code, change it here
  // too, or the absence checks will look for a name nobody writes.
  fs::path temp_file(const std::string& stem, const std::string& ext) const {
    return fs::temp_directory_path() / ("velkor_" + stem + "_" + std::to_string(unix_millis(clock_.now())) + "." + ext);
  }
  json all_rows() { return ok("search_history", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}}); }

  fs::path save_dir_;
};

TEST_F(SaveRecordingTest, BrowserWebmBecomesH264Mp4WithItsOwnFramesAndItsRow) {
  ScopedEnv path("PATH", "/usr/bin:/bin");
  const SampleClip& webm = sample_webm();
  ASSERT_GT(webm.frames, 0);
  const json rec = save("A/B:1", webm.bytes, "webm");

  const fs::path clip = day() / "A_B_1.mp4";
  ASSERT_TRUE(fs::is_regular_file(clip));
  EXPECT_EQ(rec["file_path"], clip.string());
  EXPECT_EQ(rec["order_no"], "A/B:1");
  EXPECT_EQ(rec["started_at"], "2024-05-23T12:00:00+07:00");
  // The file's own length, not the 5 s the page claimed.
  EXPECT_NEAR(rec["duration_sec"].get<double>(), 2.0, 0.51);
  EXPECT_NE(rec["duration_sec"], 5);
  EXPECT_EQ(rec["scan_method"], "scanner");
  EXPECT_EQ(rec["operator"], "สมชาย");
  EXPECT_EQ(rec["file_size_mb"].get<double>(), size_in_mb(fs::file_size(clip)));
  EXPECT_FALSE(fs::exists(temp_file("A_B_1", "webm")));
  EXPECT_FALSE(fs::exists(day() / "A_B_1.webm"));

  // The WebM declares no frame rate; the MP4 keeps the recorded frames
  // instead of being filled up to 1000 a second.
  const VideoFacts mp4 = probe_video(clip);
  EXPECT_EQ(mp4.codec, "h264");
  EXPECT_EQ(mp4.frames, webm.frames);

  const json rows = all_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], rec);
}

// An H.264 clip becomes an MP4 by copying its picture: the very frames, the
// sound as AAC, the index before the media. Another codec, or a picture that
// ffmpeg refuses to copy, is encoded with libx264. The ffmpeg in the data
// folder logs its arguments and hands them to the real one (or refuses copies).
TEST_F(SaveRecordingTest, H264IsFiledByACopyOfItsPictureAndOtherCodecsAreEncoded) {
  // The same script is the only ffmpeg on PATH too, so a refused copy is not
  // made by the next candidate instead.
  const fs::path tools = dir_ / "tools";
  fs::create_directories(tools);
  fs::create_symlink(data_dir_ / "ffmpeg", tools / "ffmpeg");
  ScopedEnv path("PATH", tools.string());
  const fs::path log = dir_ / "ffmpeg-args.txt";
  struct Case {
    const char* what;
    const SampleClip& clip;
    const char* ext;
    bool copy_refused;
    std::vector<std::string> runs;  // the -c:v of each ffmpeg run, in order
  };
  const Case cases[] = {
      {"H.264 in Matroska", sample_h264_matroska(), "mkv", false, {"copy"}},
      {"H.264 that cannot be copied", sample_h264_matroska(), "mkv", true, {"copy", "copy", "libx264"}},
      {"VP8 in WebM", sample_webm(), "webm", false, {"libx264"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(log);
    write_script(data_dir_ / "ffmpeg",
                 std::string("prev=''; for a in \"$@\"; do [ \"$prev\" = -c:v ] && echo \"$a\" >> ") +
                     shell_quote(log.string()) + "; prev=$a; done\n" +
                     (c.copy_refused ? "case \"$*\" in *copy*) exit 1;; esac\n" : "") + "exec /usr/bin/ffmpeg \"$@\"");
    const std::string order = "MKV-" + std::to_string(++n);
    const json rec = save(order, c.clip.bytes, c.ext);
    const fs::path clip = day() / (order + ".mp4");
    ASSERT_EQ(rec["file_path"], clip.string());
    std::string runs;
    for (const auto& r : c.runs) runs += r + "\n";
    EXPECT_EQ(read_file(log), runs);
    const VideoFacts mp4 = probe_video(clip);
    EXPECT_EQ(mp4.codec, "h264");
    EXPECT_EQ(mp4.frames, c.clip.frames);
    const std::string audio = capture(
        "ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 " + shell_quote(clip.string()));
    EXPECT_EQ(audio, std::string(c.ext) == "mkv" ? "aac\n" : "");
    // +faststart: the index (moov) comes before the media (mdat).
    const std::string head = read_file(clip);
    EXPECT_LT(head.find("moov"), head.find("mdat"));
  }
}

// Where ffmpeg is found decides the format; a broken one in the data
// directory does not hide a working one on PATH; no ffmpeg keeps the WebM.
// What the page saw of the camera goes into the row; a file that holds no
// readable video keeps the page's length.
TEST_F(SaveRecordingTest, CameraMarksAreKeptAndAnUnreadableFileKeepsThePagesLength) {
  json with_marks = args("CF-1", "not a video", "mp4");
  with_marks["cutShort"] = true;
  with_marks["badPictureSec"] = 4;
  const json rec = ok("save_recording", with_marks);
  EXPECT_EQ(rec["duration_sec"], 5);
  EXPECT_EQ(rec["cut_short"], true);
  EXPECT_EQ(rec["bad_picture_sec"], 4);
  EXPECT_EQ(all_rows()[0], rec);
  with_marks["badPictureSec"] = -1;
  EXPECT_EQ(call("save_recording", with_marks).text, "invalid value: badPictureSec -1, expected 0 or more");
  EXPECT_EQ(all_rows().size(), 1u);
}

// Where ffmpeg is found decides the format; a broken one in the data
// directory does not hide a working one on PATH; no ffmpeg keeps the WebM.
TEST_F(SaveRecordingTest, FfmpegCandidatesDecideTheStoredFormat) {
  struct Case {
    const char* name;
    const char* data_dir_ffmpeg;  // "", "link" (to the real one) or "broken"
    const char* path;
    const char* expected_file;
  };
  // The last case shows that an exit status of 0 is not enough: without an output file the save
  // keeps the WebM.
  const Case cases[] = {
      {"only in the data directory", "link", "", "A1.mp4"},
      {"broken in data dir, working on PATH", "broken", "/usr/bin:/bin", "A2.mp4"},
      {"nowhere", "", "", "A3.webm"},
      {"only a broken one", "broken", "", "A4.webm"},
      {"one that exits 0 without writing", "silent", "", "A5.webm"},
  };
  const fs::path marker = dir_ / "broken-ran";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This has to come before write_script. The first case leaves a link to /usr/bin/ffmpeg here,
    // and writing a script to that path would go through the link to the real program. remove
    // deletes the link itself, not its target.
    fs::remove(data_dir_ / "ffmpeg");
    fs::remove(marker);
    if (std::string(c.data_dir_ffmpeg) == "link") fs::create_symlink("/usr/bin/ffmpeg", data_dir_ / "ffmpeg");
    if (std::string(c.data_dir_ffmpeg) == "broken") {
      // The marker proves that the script was started, which the stored file alone cannot show
      // when a working ffmpeg on PATH takes over afterwards.
      write_script(data_dir_ / "ffmpeg", "touch " + shell_quote(marker.string()) + "\necho 'broken build' >&2\nexit 1");
    }
    if (std::string(c.data_dir_ffmpeg) == "silent") write_script(data_dir_ / "ffmpeg", "exit 0");
    ScopedEnv path("PATH", c.path);
    const std::string order = "A" + std::to_string(++n);
    const json rec = save(order, sample_webm().bytes, "webm");
    const fs::path expected = day() / c.expected_file;
    EXPECT_EQ(rec["file_path"], expected.string());
    ASSERT_TRUE(fs::is_regular_file(expected));
    if (expected.extension() == ".webm") {
      EXPECT_EQ(read_file(expected), sample_webm().bytes);  // the received bytes, unchanged
    } else {
      EXPECT_EQ(probe_video(expected).codec, "h264");
    }
    // In the second case the marker exists although the result is an MP4, so the data directory is
    // tried before PATH.
    EXPECT_EQ(fs::exists(marker), std::string(c.data_dir_ffmpeg) == "broken");
    EXPECT_FALSE(fs::exists(temp_file(order, "webm")));
  }
  EXPECT_EQ(all_rows().size(), 5u);
}

// The conversion runs below the app and the web view of the history: the
// niceness the ffmpeg it starts runs at.
TEST_F(SaveRecordingTest, TheConversionRunsAtBackgroundPriority) {
  const fs::path marker = dir_ / "niceness";
  write_script(data_dir_ / "ffmpeg", "nice > " + shell_quote(marker.string()) + "\nexit 1");
  ScopedEnv path("PATH", "/usr/bin:/bin");
  ASSERT_TRUE(save("NICE-1", sample_webm().bytes, "webm").is_object());
  ASSERT_TRUE(fs::exists(marker));
  EXPECT_GE(std::stoi(read_file(marker)), 10);
}

// Only the exact extension "mp4" skips transcoding.
TEST_F(SaveRecordingTest, OnlyLowerCaseMp4SkipsTranscoding) {
  const fs::path marker = dir_ / "ffmpeg-ran";
  // This ffmpeg fails on purpose, so the received bytes are stored under the received extension in
  // each case, and the marker alone tells whether transcoding was tried.
  write_script(data_dir_ / "ffmpeg", "touch " + shell_quote(marker.string()) + "\nexit 1");
  ScopedEnv path("PATH", "");
  struct Case {
    const char* ext;
    bool transcoding_tried;
    const char* file;
  };
  // The three saves share one order number but get no _(2), because names are compared with their
  // extension and B.mp4 and B.MP4 are different files on a case-sensitive file system.
  for (const Case& c : {Case{"mp4", false, "B.mp4"}, Case{"MP4", true, "B.MP4"}, Case{"webm", true, "B.webm"}}) {
    SCOPED_TRACE(c.ext);
    fs::remove(marker);
    const json rec = save("B", "not really a video", c.ext);
    EXPECT_EQ(rec["file_path"], (day() / c.file).string());
    EXPECT_EQ(read_file(day() / c.file), "not really a video");
    EXPECT_EQ(fs::exists(marker), c.transcoding_tried);
  }
}

TEST_F(SaveRecordingTest, SameOrderSameDayIsNumberedAndNextDayStartsAgain) {
  const std::string payloads[] = {"first", "second", "third"};
  // The extension mp4 skips ffmpeg, so plain text can stand in for a clip and be compared
  // afterwards.
  for (const auto& p : payloads) save("A123", p, "mp4");
  EXPECT_EQ(read_file(day() / "A123.mp4"), "first");
  EXPECT_EQ(read_file(day() / "A123_(2).mp4"), "second");
  EXPECT_EQ(read_file(day() / "A123_(3).mp4"), "third");

  // Moving the clock a full day changes the folder but not the time of day. Numbering looks inside
  // one day folder, so the same order number starts again without a suffix.
  clock_.set(clock_.now() + std::chrono::hours(24));
  const json next = save("A123", "next day", "mp4");
  EXPECT_EQ(next["file_path"], (day("2024-05-24") / "A123.mp4").string());
  EXPECT_EQ(read_file(day() / "A123.mp4"), "first");
}

// Whatever already holds the name (a folder, an older clip, a dangling
// link) stays untouched, also when ffmpeg (started with -y) writes the clip.
TEST_F(SaveRecordingTest, ExistingNamesAreNeverOverwritten) {
  ScopedEnv path("PATH", "/usr/bin:/bin");
  fs::create_directories(day() / "A123.mp4");
  write_file(day() / "A123.mp4" / "inside.txt", "keep");
  // fs::exists follows links and reports false for a dangling one. A name search built on it would
  // take this name as free, and ffmpeg would then write through the link and create the file
  // "nowhere".
  fs::create_symlink(dir_ / "nowhere", day() / "A123_(2).mp4");

  // The folder holds the plain name and the link holds _(2), so the transcoded clip gets _(3) and
  // the copied one after it _(4).
  const json transcoded = save("A123", sample_webm().bytes, "webm");
  EXPECT_EQ(transcoded["file_path"], (day() / "A123_(3).mp4").string());
  const json copied = save("A123", "mp4 bytes", "mp4");
  EXPECT_EQ(copied["file_path"], (day() / "A123_(4).mp4").string());

  EXPECT_EQ(read_file(day() / "A123.mp4" / "inside.txt"), "keep");
  EXPECT_TRUE(fs::is_symlink(day() / "A123_(2).mp4"));
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_EQ(probe_video(day() / "A123_(3).mp4").codec, "h264");
}

// Without ffmpeg a WebM looks only at .webm names: it sits beside an MP4.
TEST_F(SaveRecordingTest, WebmNameIgnoresAnOlderMp4) {
  // Neither PATH nor the data directory offers an ffmpeg here, so the WebM is stored as received.
  ScopedEnv path("PATH", "");
  save("A123", "older", "mp4");
  const json rec = save("A123", sample_webm().bytes, "webm");
  EXPECT_EQ(rec["file_path"], (day() / "A123.webm").string());
  EXPECT_EQ(read_file(day() / "A123.mp4"), "older");
}

TEST_F(SaveRecordingTest, EmptyClipStillGivesAFileAndARow) {
  ScopedEnv path("PATH", "/usr/bin:/bin");  // the real ffmpeg rejects the empty input
  const json rec = save("A123", "", "webm");
  EXPECT_EQ(rec["file_path"], (day() / "A123.webm").string());
  EXPECT_TRUE(fs::is_regular_file(day() / "A123.webm"));
  EXPECT_EQ(fs::file_size(day() / "A123.webm"), 0u);
  // The JSON library compares numbers by value, so the integer 0 matches a stored 0.0.
  EXPECT_EQ(rec["file_size_mb"], 0);
  EXPECT_EQ(all_rows().size(), 1u);
}

TEST_F(SaveRecordingTest, SizeIsMebibytesRoundedHalfAwayFromZero) {
  struct Case {
    std::size_t bytes;
    double mb;
  };
  int n = 0;
  // Sizes keep one decimal. 262144 bytes are 0.25 MiB, which is 2.5 tenths and rounds up to 0.3,
  // where rounding half to even would give 0.2. 104857 bytes lie just under a tenth and still give
  // 0.1.
  for (const Case& c : {Case{0, 0.0}, Case{104857, 0.1}, Case{262144, 0.3}, Case{1048576, 1.0}, Case{1572864, 1.5}}) {
    SCOPED_TRACE(c.bytes);
    const json rec = save("S" + std::to_string(++n), std::string(c.bytes, 'x'), "mp4");
    EXPECT_EQ(rec["file_size_mb"].get<double>(), c.mb);
  }
}

TEST_F(SaveRecordingTest, BlankOrderNumberIsFiledAsUnknown) {
  for (const char* order : {"", "   "}) {
    const json rec = save(order, "x", "mp4");
    // The row keeps the text as received, blanks included; "unknown" is used for the file name
    // alone. Both saves end up with that stem, so the second is numbered.
    EXPECT_EQ(rec["order_no"], order);
    EXPECT_EQ(utf8_to_path(rec["file_path"].get<std::string>()).parent_path(), day());
    EXPECT_EQ(utf8_to_path(rec["file_path"].get<std::string>()).filename().string().rfind("unknown", 0), 0u);
  }
  EXPECT_TRUE(fs::exists(day() / "unknown.mp4"));
  EXPECT_TRUE(fs::exists(day() / "unknown_(2).mp4"));
}

TEST_F(SaveRecordingTest, JustAfterLocalMidnightGoesIntoTheNewDay) {
  // 17:00:30 UTC plus seven hours is 00:00:30 on the 24th, so a folder named after the UTC date
  // would be a day behind. The last argument is in nanoseconds and gives the .123.
  clock_.set(utc_time_point(2024, 5, 23, 17, 0, 30, 123'000'000));  // 00:00:30.123 in Bangkok
  const json rec = save("M1", "x", "mp4");
  EXPECT_EQ(rec["started_at"], "2024-05-24T00:00:30.123+07:00");
  EXPECT_EQ(rec["file_path"], (day("2024-05-24") / "M1.mp4").string());
}

// The extension is joined into two file names: anything but 1 to 16 ASCII
// letters and digits is refused before anything is written.
TEST_F(SaveRecordingTest, UnsafeExtensionIsRefusedBeforeWriting) {
  // The last entry has 17 letters, one over the limit, and the 16-letter form is accepted below.
  // "ẃebm" looks like a word, but its first letter is not ASCII.
  for (const char* ext : {"../../x", "a/b", "a\\b", "", "webm.", ".webm", "we bm", "ẃebm", "abcdefghijklmnopq"}) {
    SCOPED_TRACE(ext);
    const auto reply = call("save_recording", args("A123", "x", ext));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.text.rfind("invalid extension: ", 0), 0u) << reply.text;
  }
  // Even the save folder is absent, so the extension is checked before any folder is made.
  EXPECT_FALSE(fs::exists(save_dir_));
  EXPECT_TRUE(all_rows().empty());
  // The longest accepted form.
  EXPECT_EQ(save("A123", "x", "abcdefghijklmnop")["file_path"], (day() / "A123.abcdefghijklmnop").string());
}

TEST_F(SaveRecordingTest, SaveFolderProblemsAreReportedAndWriteNothing) {
  ok("save_settings", {{"settings", {{"saveDir", ""}}}});
  auto reply = call("save_recording", args("A123", "x", "mp4"));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.text, "ยังไม่ได้ตั้งค่าโฟลเดอร์เก็บวีดีโอ");

  // The parent of the save folder is a regular file, so creating the folder fails with ENOTDIR.
  write_file(dir_ / "a-file", "");
  ok("save_settings", {{"settings", {{"saveDir", (dir_ / "a-file" / "clips").string()}}}});
  reply = call("save_recording", args("A123", "x", "mp4"));
  ASSERT_FALSE(reply.ok());
  EXPECT_NE(reply.text.find("(os error 20)"), std::string::npos) << reply.text;
  EXPECT_TRUE(all_rows().empty());

  // A NUL would make the system read a shorter path: refused, nothing made there.
  ok("save_settings", {{"settings", {{"saveDir", (dir_ / "clips").string() + std::string("\0/elsewhere", 11)}}}});
  // The length 11 above counts the NUL and the ten characters after it. The path up to the NUL is
  // the folder "clips", which the system would use if the text were passed on unchecked.
  for (const char* command : {"save_recording", "export_evidence", "export_evidence_zip"}) {
    SCOPED_TRACE(command);
    reply = std::string(command) == "save_recording" ? call(command, args("A123", "x", "mp4"))
                                                     : call(command, {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.text, "the save folder cannot be used: its name contains a NUL character");
  }
  EXPECT_FALSE(fs::exists(dir_ / "clips"));
  EXPECT_TRUE(all_rows().empty());
}

// A label can carry any text. Whatever it is, every save answers with a
// file of its own that holds the clip, and leaves nothing else behind.
TEST_F(SaveRecordingTest, AnyScannedTextGetsAFileOfItsOwnThatHoldsTheClip) {
  // A private TMPDIR lets the end of the test require that the temporary folder is empty, which
  // other programs' files would spoil in the shared one.
  const fs::path temp = dir_ / "tmp";
  fs::create_directories(temp);
  ScopedEnv tmpdir("TMPDIR", temp.string());
  std::string thai_100;
  for (int i = 0; i < 100; ++i) thai_100 += "ก";
  std::string emoji_500;
  for (int i = 0; i < 500; ++i) emoji_500 += "📦";
  // The fixed part is 31 bytes, and 31 + 1969 = 2000.
  const std::string url = "https://track.example.com/p?id=" + std::string(1969, 'x');  // 2000 bytes
  struct Case {
    const char* name;
    std::string order;
    const char* ext;
    bool ffmpeg = false;
  };
  // The "again" cases repeat an order number and extension, so they must get a numbered name even
  // where the stem has to be cut. In the control-character case the literal is split before B,
  // since B would otherwise be read as another hex digit of \x7f.
  const Case cases[] = {
      {"NUL inside", std::string("A\0B", 3), "mp4"},
      {"NUL inside again", std::string("A\0B", 3), "mp4"},
      {"NUL first", std::string("\0A", 2), "webm"},
      {"only NUL", std::string("\0", 1), "mp4"},
      {"only NUL again", std::string("\0", 1), "mp4"},
      {"control characters",
       "A\x01\x1b[31m\x7f"
       "B",
       "mp4"},
      {"tab and line break", "A\tB\nC", "webm"},
      {"climbing out", "../../../etc/passwd", "mp4"},
      {"backslashes", "..\\..\\x", "mp4"},
      {"one dot", ".", "mp4"},
      {"two dots", "..", "mp4"},
      {"dots", ".....", "webm"},
      {"device name", "CON", "mp4"},
      {"device name with extension", "nul.txt", "mp4"},
      {"device name with number", "COM1", "webm"},
      {"emoji", "📦ORDER-1👍🏽", "mp4"},
      {"joined emoji", "👩‍👩‍👧‍👦", "mp4"},
      {"right-to-left", "طلب-١٢٣", "mp4"},
      {"direction override", "A\u202Egnp.exe", "mp4"},
      {"300 ASCII", std::string(300, 'A'), "mp4"},
      {"300 ASCII again", std::string(300, 'A'), "mp4"},
      {"300 ASCII as WebM", std::string(300, 'A'), "webm"},
      {"100 Thai characters", thai_100, "mp4"},
      {"100 Thai characters transcoded", thai_100, "webm", true},
      {"2000-byte URL", url, "mp4"},
      {"2000-byte URL again", url, "mp4"},
      {"2000 bytes of emoji", emoji_500, "webm"},
  };
  std::set<std::string> paths;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty PATH keeps ffmpeg out of the other cases, so their WebM clips are stored as
    // received and can be compared byte for byte.
    ScopedEnv path("PATH", c.ffmpeg ? "/usr/bin:/bin" : "");
    // The counter gives each untranscoded clip its own content, so a file overwritten by a later
    // save or mixed up with another would not match.
    const std::string bytes = c.ffmpeg ? sample_webm().bytes : "clip " + std::to_string(++n);
    const auto reply = call("save_recording", args(c.order, bytes, c.ext));
    ASSERT_TRUE(reply.ok()) << reply.text;
    const json rec = json::parse(reply.text);
    EXPECT_EQ(rec["order_no"], c.order);  // the row keeps the text as scanned
    const fs::path file = utf8_to_path(rec["file_path"].get<std::string>());
    EXPECT_EQ(file.parent_path(), day());
    // The limit is counted in bytes of the whole name, with number and extension included.
    EXPECT_LE(file.filename().string().size(), 255u);
    ASSERT_TRUE(fs::is_regular_file(file));
    if (c.ffmpeg) EXPECT_EQ(probe_video(file).codec, "h264");
    else EXPECT_EQ(read_file(file), bytes);
    EXPECT_TRUE(paths.insert(file.string()).second) << "name used twice: " << file;
  }
  std::set<std::string> in_day_folder;
  for (const auto& e : fs::directory_iterator(day())) in_day_folder.insert(e.path().string());
  // Comparing the two sets finds leftovers as well as losses: an abandoned partial file would be
  // extra here, and a replaced clip would be missing.
  EXPECT_EQ(in_day_folder, paths);
  EXPECT_TRUE(fs::is_empty(temp));
  // One entry in the save folder means that no label made a folder or file beside the day folder,
  // not even "../../../etc/passwd".
  EXPECT_EQ(std::distance(fs::directory_iterator(save_dir_), fs::directory_iterator()), 1);
  EXPECT_EQ(all_rows().size(), std::size(cases));
}

// A day folder that holds every number of a name: the save fails with a
// text and nothing that was there is touched.
TEST_F(SaveRecordingTest, NoFreeNameFailsTheSaveWithoutTouchingAnything) {
  fs::create_directories(day());
  write_file(day() / "F.mp4", "old");
  // The plain name counts as the first, so numbering starts at 2, and up to 9999 the loop leaves
  // no gap.
  for (unsigned n = 2; n <= kMaxClipNameNumber; ++n) write_file(day() / ("F_(" + std::to_string(n) + ").mp4"), "old");
  const auto reply = call("save_recording", args("F", "new", "mp4"));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.text.rfind("no free file name in ", 0), 0u) << reply.text;
  EXPECT_EQ(read_file(day() / "F.mp4"), "old");
  EXPECT_EQ(read_file(day() / "F_(9999).mp4"), "old");
  EXPECT_TRUE(all_rows().empty());
}

TEST(SanitizeFileStem, ReplacesTheNineCharactersThenTrimsUnicodeSpace) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Replacement comes before trimming: " / " becomes " _ " and then "_", where the opposite order
  // could not tell it from other padded text. Control characters other than NUL stay inside a
  // stem, and so does "..", which is why callers must add an extension. The byte 0xFF is not a
  // space, so the spaces inside it are not at the edge and stay.
  const Case cases[] = {
      {"A/B:1", "A_B_1"},
      {" A/1 ", "A_1"},
      {"\\/:*?\"<>|", "_________"},
      {"", "unknown"},
      {"   ", "unknown"},
      {"\t\n\v\f\r", "unknown"},
      {"\xE3\x80\x80"
       "A1\xC2\xA0",
       "A1"},  // ideographic space, no-break space
      {"\xE2\x80\x8B"
       "A1",
       "\xE2\x80\x8B"
       "A1"},  // zero-width space is not White_Space
      {"คำสั่ง-1. x", "คำสั่ง-1. x"},
      {"..", ".."},
      {"a\x01"
       "b",
       "a\x01"
       "b"},
      {" / ", "_"},
      {"\xFF A \xFF", "\xFF A \xFF"},
      {std::string("A\0B", 3), "A_B"},  // a NUL would end the name early
      {std::string("\0", 1), "_"},
      {std::string(" \0 ", 3), "_"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_file_stem(c.in), c.out) << c.in;
}

TEST(Transcode, ArgumentsAndFailureTextsOfTheCandidates) {
  const auto dir = make_temp_dir("transcode");
  const auto data_dir = dir / "data";
  const auto tools = dir / "tool dir";
  fs::create_directories(data_dir);
  fs::create_directories(tools);
  const auto args_file = dir / "args.txt";
  // Prints every argument on its own line, a long standard output and error
  // (more than any pipe holds), a non-UTF-8 byte, and fails.
  write_script(tools / "ffmpeg",
               "for a in \"$@\"; do echo \"$a\"; done > " + shell_quote(args_file.string()) +
                   "\nhead -c 3000000 /dev/zero | tr '\\0' o\nhead -c 3000000 /dev/zero | tr '\\0' e >&2\n"
                   "printf 'rejected \\377' >&2\nexit 1");
  // The data directory is still empty, so the search moves on to PATH. The empty and the relative
  // entry at the front must not keep it from reaching the tools folder.
  ScopedEnv path("PATH", ":relative:" + tools.string());
  const fs::path in = dir / "in put.webm";
  const fs::path out = dir / "out put.mp4";
  const Status result = transcode_to_mp4(in, out, data_dir);
  ASSERT_FALSE(result.ok());
  // The text is standard error alone: 3,000,000 letters, the 9 bytes of "rejected " and 3 bytes
  // for U+FFFD, which replaces the invalid byte. Both streams have to be drained while the script
  // runs; otherwise it would block on a full pipe and never exit.
  EXPECT_EQ(result.error().size(), 3000000u + 9 + 3);
  EXPECT_EQ(result.error().substr(3000000), "rejected \xEF\xBF\xBD");
  // Both paths contain a space and must still arrive as one argument each. "-vsync vfr" belongs to
  // the frame count check of the first save test, and "-y" means that ffmpeg itself will not
  // protect an existing file.
  const std::string expected_args = "-y\n-i\n" + in.string() +
                                    "\n-c:v\nlibx264\n-preset\nveryfast\n-crf\n23\n-pix_fmt\nyuv420p\n-movflags\n"
                                    "+faststart\n-c:a\naac\n-vsync\nvfr\n" +
                                    out.string() + "\n";
  EXPECT_EQ(read_file(args_file), expected_args);

  {
    ScopedEnv empty("PATH", "");
    const Status none = transcode_to_mp4(in, out, data_dir);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "No such file or directory (os error 2)");
  }
  // A data-directory ffmpeg that succeeds ends the search at once.
  write_script(data_dir / "ffmpeg", "head -c 3000000 /dev/zero >&2\nexit 0");
  // PATH again holds the failing script, so success shows that the data directory decided. The
  // result is ok although this script writes no output, so a caller has to check for the file
  // itself.
  EXPECT_TRUE(transcode_to_mp4(in, out, data_dir).ok());
  fs::remove_all(dir);
}

TEST(UniqueClipPath, FirstFreeNameCountingFromTwo) {
  const auto dir = make_temp_dir("unique");
  EXPECT_EQ(*unique_clip_path(dir, "A", "mp4"), dir / "A.mp4");
  write_file(dir / "A.mp4", "");
  fs::create_directories(dir / "A_(2).mp4");
  write_file(dir / "A_(4).mp4", "");
  // The first gap is taken, not the highest number plus one: 2 is held by a folder and 4 by a
  // file, so 3 is free.
  EXPECT_EQ(*unique_clip_path(dir, "A", "mp4"), dir / "A_(3).mp4");
  EXPECT_EQ(*unique_clip_path(dir, "A", "webm"), dir / "A.webm");
  fs::remove_all(dir);
}

// The search ends: with every number taken it fails with a text instead.
TEST(UniqueClipPath, GivesUpAfterTheLastNumber) {
  const auto dir = make_temp_dir("unique-full");
  write_file(dir / "F.mp4", "");
  for (unsigned n = 2; n <= kMaxClipNameNumber; ++n) write_file(dir / ("F_(" + std::to_string(n) + ").mp4"), "");
  const auto full = unique_clip_path(dir, "F", "mp4");
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(),
            "no free file name in " + dir.string() + ": F.mp4 and its numbers up to _(9999) are all taken");
  // Names are looked up with their extension, so a full set of MP4 names does not block a WebM.
  EXPECT_EQ(*unique_clip_path(dir, "F", "webm"), dir / "F.webm");
  fs::remove_all(dir);
}

TEST(FitFileName, CutsTheStemAtACharacterBoundaryToFitOneName) {
  const std::string thai = "ก";   // 3 bytes
  const std::string emoji = "📦";  // 4 bytes
  std::string thai_100;
  for (int i = 0; i < 100; ++i) thai_100 += thai;
  std::string emoji_500;
  for (int i = 0; i < 500; ++i) emoji_500 += emoji;
  struct Case {
    const char* name;
    std::string stem;
    std::string tail;
    std::size_t expected_size;
  };
  // The stem gets what the tail leaves of 255 bytes, cut down to whole characters. For Thai, 255 -
  // 4 = 251 and 251 / 3 * 3 = 249, so the name has 253 bytes. For emoji, 255 - 8 = 247 gives 244,
  // so 252. A tail that is too long by itself is kept whole and the stem is dropped, so the result
  // can exceed the limit.
  const Case cases[] = {
      {"short stays whole", "A123", ".mp4", 8},
      {"exactly the limit", std::string(251, 'a'), ".mp4", 255},
      {"300 ASCII", std::string(300, 'a'), ".mp4", 255},
      {"300 ASCII numbered", std::string(300, 'a'), "_(9999).webm", 255},
      {"100 Thai characters", thai_100, ".mp4", 4 + 251 / 3 * 3},
      {"2000 bytes of emoji", emoji_500, "_(2).mp4", 8 + 247 / 4 * 4},
      {"tail alone too long keeps the tail", "A", std::string(300, 't'), 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = fit_file_name(c.stem, c.tail);
    EXPECT_EQ(name.size(), c.expected_size);
    EXPECT_TRUE(is_valid_utf8(name));
    // The tail has to survive uncut, because it carries the number that keeps names apart and the
    // extension.
    EXPECT_EQ(name.substr(name.size() - c.tail.size()), c.tail);
    EXPECT_EQ(c.stem.rfind(name.substr(0, name.size() - c.tail.size()), 0), 0u);  // a prefix of the stem
  }
}

}  // namespace
}  // namespace velkor::testing
