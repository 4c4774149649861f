// settings.json: defaults, reading rules, the pretty form and safe saving.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include "settings/settings_file.h"
#include "test_support.h"

namespace velkor::testing {
namespace {

class SettingsTest : public AppFixture {
 protected:
  std::filesystem::path file() const { return data_dir_ / "settings.json"; }
};

TEST_F(SettingsTest, NoFileAnswersTheDefaults) {
  EXPECT_EQ(call("load_settings").text,
            R"({"saveDir":"","cameraDeviceId":"","scanCameraDeviceId":"","recordAudio":false,"videoWidth":1280,)"
            R"("videoBitrateKbps":0,"autoStopSec":0,"orderPattern":"","retentionDays":90,"stampStoreName":"",)"
            R"("stampNote":"","cleanupOldestWhenLow":false,"cameraLabel":"","cameraLabelIndex":0,"scanCameraLabel":"",)"
            R"("scanCameraLabelIndex":0,"handsFreeScan":false,"timestampAuthorities":"","timestampCaFile":"",)"
            R"("soundCues":true,"soundVolume":70})");
}

TEST_F(SettingsTest, FileRules) {
  struct Case {
    const char* text;
    const char* save_dir;  // nullptr: all defaults
  };
  const Case cases[] = {
      {R"({"saveDir": "D:\\Clips"})", "D:\\Clips"},
      {R"(  {"saveDir": "/a", "theme": {"x": [1, 2]}}  )", "/a"},
      {R"({"saveDir": "/a", "retentionDays": -1})", nullptr},
      {R"({"saveDir": "/a", "retentionDays": 30.5})", nullptr},
      {R"({"saveDir": "/a", "retentionDays": 30.0})", nullptr},
      {R"({"saveDir": "/a", "retentionDays": "30"})", nullptr},
      {R"({"saveDir": "/a", "retentionDays": 4294967296})", nullptr},
      {R"({"saveDir": "/a", "retentionDays": 4294967295})", "/a"},
      {R"({"saveDir": "/a", "stampNote": null})", nullptr},
      {R"({"saveDir": "/a", "recordAudio": 1})", nullptr},
      {R"({"saveDir": "/a", "saveDir": "/b"})", nullptr},
      {R"({"saveDir": "/a", "theme": {"k": 1, "k": 2}})", nullptr},
      {R"({"saveDir": "/a"} {})", nullptr},
      {R"({"saveDir": "/a"},)", nullptr},
      {"\xEF\xBB\xBF{\"saveDir\": \"/a\"}", nullptr},
      {"{\"saveDir\": \"/a\xff\"}", nullptr},
      {R"(["saveDir"])", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    write_file(file(), c.text);
    auto loaded = ok("load_settings");
    EXPECT_EQ(loaded["saveDir"], c.save_dir ? c.save_dir : "") << c.text;
    if (!c.save_dir) {
      EXPECT_EQ(loaded["retentionDays"], 90) << c.text;
    }
    EXPECT_EQ(read_file(file()), c.text) << "the file is never touched by reading";
  }
}

TEST_F(SettingsTest, SavedFileHasThePrettyForm) {
  AppSettings s;
  s.saveDir = "D:\\Clips/ร้าน";
  s.stampStoreName = "ร้านสมชาย \"ดี\"";
  s.retentionDays = 0;
  s.recordAudio = true;
  s.cameraLabel = "USB Camera (0c45:6366)";
  s.cameraLabelIndex = 1;
  s.handsFreeScan = true;
  s.soundCues = false;
  s.soundVolume = 35;
  ASSERT_EQ(ok("save_settings", {{"settings", nlohmann::json::parse(settings_to_json(s).dump())}}), nullptr);
  EXPECT_EQ(read_file(file()),
            "{\n"
            "  \"saveDir\": \"D:\\\\Clips/ร้าน\",\n"
            "  \"cameraDeviceId\": \"\",\n"
            "  \"scanCameraDeviceId\": \"\",\n"
            "  \"recordAudio\": true,\n"
            "  \"videoWidth\": 1280,\n"
            "  \"videoBitrateKbps\": 0,\n"
            "  \"autoStopSec\": 0,\n"
            "  \"orderPattern\": \"\",\n"
            "  \"retentionDays\": 0,\n"
            "  \"stampStoreName\": \"ร้านสมชาย \\\"ดี\\\"\",\n"
            "  \"stampNote\": \"\",\n"
            "  \"cleanupOldestWhenLow\": false,\n"
            "  \"cameraLabel\": \"USB Camera (0c45:6366)\",\n"
            "  \"cameraLabelIndex\": 1,\n"
            "  \"scanCameraLabel\": \"\",\n"
            "  \"scanCameraLabelIndex\": 0,\n"
            "  \"handsFreeScan\": true,\n"
            "  \"timestampAuthorities\": \"\",\n"
            "  \"timestampCaFile\": \"\",\n"
            "  \"soundCues\": false,\n"
            "  \"soundVolume\": 35\n"
            "}");
  EXPECT_EQ(load_app_settings(file()), s);
}

// Files of the releases before the added keys load with those keys at their
// defaults; a wrong kind in an added key is an error like any other.
TEST_F(SettingsTest, AddedKeys) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {R"({"saveDir": "/a", "stampNote": "n"})", true},
      {R"({"saveDir": "/a", "handsFreeScan": true, "cameraLabel": "Cam", "cameraLabelIndex": 2})", true},
      {R"({"saveDir": "/a", "handsFreeScan": 1})", false},
      {R"({"saveDir": "/a", "cameraLabelIndex": -1})", false},
      {R"({"saveDir": "/a", "scanCameraLabel": null})", false},
      {R"({"saveDir": "/a", "timestampAuthorities": ["http://tsa"]})", false},
  };
  for (const auto& c : cases) {
    write_file(file(), c.text);
    auto loaded = ok("load_settings");
    EXPECT_EQ(loaded["saveDir"], c.valid ? "/a" : "") << c.text;
    const bool hands_free = std::string(c.text).find("\"handsFreeScan\": true") != std::string::npos;
    EXPECT_EQ(loaded["handsFreeScan"], hands_free) << c.text;
    EXPECT_EQ(loaded["cameraLabel"], hands_free ? "Cam" : "") << c.text;
    EXPECT_EQ(loaded["cameraLabelIndex"], hands_free ? 2 : 0) << c.text;
  }
}

// The sound keys: a file without them (any earlier release's) hears the
// sounds at the default volume; they take the same kind rules as the rest.
// (Earlier releases ignore the keys, as every reader ignores unknown keys.)
TEST_F(SettingsTest, SoundKeys) {
  struct Case {
    const char* text;
    bool valid;
    bool cues;
    int volume;
  };
  const Case cases[] = {
      {R"({"saveDir": "/a"})", true, true, 70},
      {R"({"saveDir": "/a", "soundCues": false, "soundVolume": 0})", true, false, 0},
      {R"({"saveDir": "/a", "soundVolume": 100})", true, true, 100},
      {R"({"saveDir": "/a", "soundCues": 0})", false, true, 70},
      {R"({"saveDir": "/a", "soundCues": null})", false, true, 70},
      {R"({"saveDir": "/a", "soundCues": false, "soundVolume": -5})", false, true, 70},
      {R"({"saveDir": "/a", "soundCues": false, "soundVolume": 50.5})", false, true, 70},
  };
  for (const auto& c : cases) {
    write_file(file(), c.text);
    auto loaded = ok("load_settings");
    EXPECT_EQ(loaded["saveDir"], c.valid ? "/a" : "") << c.text;
    EXPECT_EQ(loaded["soundCues"], c.cues) << c.text;
    EXPECT_EQ(loaded["soundVolume"], c.volume) << c.text;
  }
  AppSettings quiet;
  quiet.soundCues = false;
  quiet.soundVolume = 20;
  ASSERT_EQ(ok("save_settings", {{"settings", nlohmann::json::parse(settings_to_json(quiet).dump())}}), nullptr);
  EXPECT_EQ(load_app_settings(file()), quiet);
  EXPECT_FALSE(call("save_settings", {{"settings", {{"soundVolume", "loud"}}}}).ok());
  EXPECT_EQ(load_app_settings(file()), quiet) << "a refused save leaves the file";
}

TEST_F(SettingsTest, ExtraKeyLoadsAndIsDroppedByTheNextSave) {
  write_file(file(), R"({"saveDir": "/x", "theme": "dark"})");
  auto loaded = ok("load_settings");
  ASSERT_EQ(loaded["saveDir"], "/x");
  ASSERT_EQ(ok("save_settings", {{"settings", loaded}}), nullptr);
  EXPECT_EQ(read_file(file()).find("theme"), std::string::npos);
}

TEST_F(SettingsTest, FailedSaveLeavesThePreviousFileWhole) {
  AppSettings first;
  first.saveDir = "/first";
  ASSERT_TRUE(save_app_settings(file(), first));
  const std::string before = read_file(file());

  // A file-size limit makes the write fail part-way, as a full disk would.
  struct rlimit old_limit {};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto reply =
      call("save_settings", {{"settings", {{"saveDir", "/second"}, {"stampNote", std::string(64 * 1024, 'x')}}}});
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(reply.status, CommandReply::Status::Failed);
  EXPECT_NE(reply.text.find(" (os error "), std::string::npos) << reply.text;
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(ok("load_settings")["saveDir"], "/first");
  // No temporary file is left behind either.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(data_dir_)) ++entries;
  EXPECT_EQ(entries, 2) << "history.db and settings.json only";
}

}  // namespace
}  // namespace velkor::testing
