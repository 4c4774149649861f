// RFC 3161 time-stamps of filed clips against a time-stamping authority the
// test makes itself (openssl ts -reply with its own CA), handed to the
// station through its HTTP seam: what is accepted and refused, the queue
// while the authority is away, the tokens in an evidence ZIP checked by
// `openssl ts -verify` exactly as the ZIP's note says.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <regex>

#include "../support/test_tsa.h"
#include "app/startup.h"
#include "commands/dispatcher.h"
#include "evidence/sha256.h"
#include "evidence/timestamp_token.h"
#include "history/history_db.h"
#include "history/queues/timestamp_queue.h"
#include "recordings/clip_stamper.h"
#include "recordings/evidence_timestamps.h"
#include "recordings_support.h"
#include "test_support.h"

namespace velkor::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

std::string digest_of(const std::string& text) {
  return sha256_of_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The time-stamper runs at the lowest priority: on a machine that the fuzzer
// and other tests keep busy, one pass can take tens of seconds.
constexpr auto kStamperPass = std::chrono::minutes(2);

class TimestampTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tsa_ = new TestTsa(); }
  static void TearDownTestSuite() {
    delete tsa_;
    tsa_ = nullptr;
  }

  void SetUp() override {
    set_time_zone("Asia/Bangkok");
    dir_ = make_temp_dir("stamp");
    clock_.set(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
    auto outcome =
        run_startup_hook(clock_, dir_ / "data", [this](const HttpPostRequest& request) { return answer(request); });
    ASSERT_FALSE(outcome.error) << outcome.error->fatal_text();
    state_ = std::move(outcome.state);
    ok("save_settings", {{"settings",
                          {{"saveDir", (dir_ / "clips").string()},
                           {"timestampAuthorities", "http://127.0.0.1:9/tsa"},
                           {"timestampCaFile", tsa_->ca_file()}}}});
  }
  void TearDown() override {
    state_.reset();
    fs::remove_all(dir_);
  }

  // The authority as the station reaches it: away, or answering through
  // `shape` (the real reply by default).
  Result<std::string> answer(const HttpPostRequest& request) {
    std::lock_guard lk(mutex_);
    ++posts_;
    if (request.content_type != "application/timestamp-query") return fail("wrong content type");
    if (down_) return fail("Connection refused");
    std::string reply = shape_ ? shape_(request.body) : tsa_->reply(request.body);
    ++answered_;
    return reply;
  }
  void set_down(bool down) {
    std::lock_guard lk(mutex_);
    down_ = down;
  }
  void set_shape(std::function<std::string(const std::string&)> shape) {
    std::lock_guard lk(mutex_);
    shape_ = std::move(shape);
  }

  json ok(std::string_view name, const json& args = json::object()) {
    auto reply = dispatch_command(state_.get(), name, args.dump());
    EXPECT_TRUE(reply.ok()) << name << ": " << reply.text;
    return reply.ok() ? json::parse(reply.text) : json();
  }
  json save(const std::string& order_no, int byte = 24) {
    return ok("save_recording", {{"orderNo", order_no},
                                 {"bytes", {0, 0, 0, byte, 1, 2, 3}},
                                 {"ext", "mp4"},
                                 {"durationSec", 7},
                                 {"scanMethod", "scanner"},
                                 {"operator", "Somchai"}});
  }
  TimestampState stamp_of(std::int64_t id) {
    auto db = state_->db.lock();
    auto stamp = timestamp_of(*db, id);
    EXPECT_TRUE(stamp) << stamp.error();
    return stamp ? *stamp : TimestampState{};
  }
  // `openssl ts -verify` of a stored token against a file; its exit status.
  int openssl_verify(const ClipStamp& stamp, const fs::path& data) {
    write_file(dir_ / "token.tsr", stamp.token);
    int rc = 0;
    capture(std::string(TestTsa::kRealTime) + "openssl ts -verify -in " + shell_quote((dir_ / "token.tsr").string()) +
                " -data " + shell_quote(data.string()) + " -CAfile " + shell_quote(tsa_->ca_file()) + " 2>&1",
            &rc);
    return rc;
  }

  static TestTsa* tsa_;
  FixedClock clock_{TimePoint{}};
  fs::path dir_;
  std::unique_ptr<AppState> state_;
  std::mutex mutex_;
  bool down_ = false;
  std::function<std::string(const std::string&)> shape_;
  int posts_ = 0;
  int answered_ = 0;
};
TestTsa* TimestampTest::tsa_ = nullptr;

// Every kind of answer a station must refuse, next to the one it accepts.
TEST_F(TimestampTest, AnswerIsAcceptedOnlyWhenGrantedForThisImprintAndNonceAndSignedByATrustedAuthority) {
  const std::string sha = digest_of("the clip");
  auto request = make_timestamp_request(sha);
  ASSERT_TRUE(request) << request.error();
  const std::string good = tsa_->reply(request->der);
  std::string bad_signature = good;
  bad_signature.back() ^= 0x01;  // the signature's last byte

  struct Case {
    const char* what;
    std::string reply;
    std::string ca_file;
    const char* refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {"granted and trusted", good, tsa_->ca_file(), nullptr},
      {"another imprint", tsa_->reply(tsa_->openssl_request(digest_of("another clip"))), tsa_->ca_file(),
       "message imprint mismatch"},
      {"another nonce", tsa_->reply(tsa_->openssl_request(sha)), tsa_->ca_file(), "nonce mismatch"},
      {"bad signature", bad_signature, tsa_->ca_file(), "time-stamp refused"},
      {"another authority's signature", tsa_->reply(request->der, "stranger"), tsa_->ca_file(),
       "certificate verify error"},
      {"not in the system's roots and no CA file", good, "", "certificate verify error"},
      {"not granted (an algorithm it refuses)", tsa_->reply(tsa_->openssl_request(std::string(40, 'a'), "sha1")),
       tsa_->ca_file(), "time-stamp refused"},
      {"not a reply at all", "<html>503</html>", tsa_->ca_file(), "not a time-stamp response"},
  };
  for (const Case& c : cases) {
    auto verified = verify_timestamp_reply(c.reply, *request, TimestampTrust{c.ca_file});
    if (c.refusal == nullptr) {
      ASSERT_TRUE(verified) << c.what << ": " << verified.error();
      EXPECT_EQ(verified->authority, TestTsa::kAuthorityName);
      EXPECT_EQ(verified->reply_der, c.reply);
      const auto now =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
      EXPECT_LE(std::llabs(verified->unix_seconds - now), 60) << verified->time_utc;
      EXPECT_TRUE(std::regex_match(verified->time_utc, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
      // The signer and its root.
      std::size_t certs = 0;
      for (auto at = verified->chain_pem.find("BEGIN CERTIFICATE"); at != std::string::npos;
           at = verified->chain_pem.find("BEGIN CERTIFICATE", at + 1)) {
        ++certs;
      }
      EXPECT_EQ(certs, 2u);
    } else {
      ASSERT_FALSE(verified) << c.what;
      EXPECT_NE(verified.error().find(c.refusal), std::string::npos) << c.what << ": " << verified.error();
    }
  }
  EXPECT_FALSE(make_timestamp_request("not hex"));
}

TEST_F(TimestampTest, NewClipsGetATokenThatOpensslAcceptsUntilTheClipChanges) {
  const auto first = save("SO-1");
  const auto second = save("SO-2", 25);
  ASSERT_TRUE(state_->stamper->flush(kStamperPass));
  for (const auto& row : {first, second}) {
    const TimestampState stamp = stamp_of(row["id"].get<std::int64_t>());
    ASSERT_EQ(stamp.kind, TimestampState::Kind::Stamped) << stamp.last_error;
    EXPECT_EQ(stamp.stamp.authority, TestTsa::kAuthorityName);
    EXPECT_EQ(stamp.stamp.authority_url, "http://127.0.0.1:9/tsa");
    EXPECT_LE(std::llabs(stamp.stamp.clock_offset_sec), 5);
    EXPECT_EQ(openssl_verify(stamp.stamp, row["file_path"].get<std::string>()), 0);
  }
  // The History's check shows who stamped it and when.
  const auto checked = ok("verify_recording", {{"id", first["id"]}});
  EXPECT_EQ(checked["status"], "matches");
  EXPECT_EQ(checked["timestamp"]["state"], "stamped");
  EXPECT_EQ(checked["timestamp"]["authority"], TestTsa::kAuthorityName);
  EXPECT_EQ(checked["timestamp"]["stamped_at"], stamp_of(first["id"]).stamp.stamped_at);

  // A clip changed after its stamp fails openssl's check.
  const fs::path clip = first["file_path"].get<std::string>();
  write_file(clip, read_file(clip) + "x");
  EXPECT_NE(openssl_verify(stamp_of(first["id"]).stamp, clip), 0);

  const auto status = ok("timestamp_status");
  EXPECT_EQ(status["configured"], true);
  EXPECT_EQ(status["stamped"], 2);
  EXPECT_EQ(status["waiting"], 0);
  EXPECT_EQ(status["clock_wrong"], false);
}

TEST_F(TimestampTest, ClipsWaitWhileTheAuthorityIsAwayAndAreEachStampedOnceWhenItIsBack) {
  set_down(true);
  std::vector<json> rows;
  for (int i = 0; i < 3; ++i) rows.push_back(save("SO-" + std::to_string(i), 30 + i));
  EXPECT_FALSE(state_->stamper->flush(kStamperPass));
  auto status = ok("timestamp_status");
  EXPECT_EQ(status["waiting"], 3);
  EXPECT_NE(status["error"].get<std::string>().find("Connection refused"), std::string::npos) << status;
  const auto waiting = ok("verify_recording", {{"id", rows[0]["id"]}});
  EXPECT_EQ(waiting["timestamp"]["state"], "waiting");

  set_down(false);
  state_->stamper->retry_now();
  ASSERT_TRUE(state_->stamper->flush(kStamperPass));
  for (const auto& row : rows) EXPECT_EQ(stamp_of(row["id"]).kind, TimestampState::Kind::Stamped);
  EXPECT_EQ(answered_, 3);
  // Nothing is asked again once stamped.
  EXPECT_TRUE(state_->stamper->flush(kStamperPass));
  EXPECT_EQ(answered_, 3);
  status = ok("timestamp_status");
  EXPECT_EQ(status["waiting"], 0);
  EXPECT_EQ(status["error"], "");
}

TEST_F(TimestampTest, RefusedAnswersStoreNothingAndTheClipWaitsForAGoodOne) {
  set_shape([](const std::string& request) { return tsa_->reply(request, "stranger"); });
  const auto row = save("SO-9");
  EXPECT_FALSE(state_->stamper->flush(kStamperPass));
  TimestampState stamp = stamp_of(row["id"]);
  EXPECT_EQ(stamp.kind, TimestampState::Kind::Waiting);
  EXPECT_NE(stamp.last_error.find("time-stamp refused"), std::string::npos) << stamp.last_error;

  set_shape({});
  state_->stamper->retry_now();
  ASSERT_TRUE(state_->stamper->flush(kStamperPass));
  EXPECT_EQ(stamp_of(row["id"]).kind, TimestampState::Kind::Stamped);
}

TEST_F(TimestampTest, ClipsFiledWithoutAnAuthorityAreNotStampedLater) {
  ok("save_settings", {{"settings", {{"saveDir", (dir_ / "clips").string()}}}});
  // A pass under way since the start may still hold the authority of the
  // fixture's settings: the clip is filed once a pass has seen none.
  EXPECT_TRUE(state_->stamper->flush(kStamperPass));
  const auto row = save("SO-0");
  EXPECT_TRUE(state_->stamper->flush(kStamperPass));
  EXPECT_EQ(ok("verify_recording", {{"id", row["id"]}})["timestamp"]["state"], "none");
  EXPECT_EQ(ok("timestamp_status")["configured"], false);

  ok("save_settings",
     {{"settings", {{"saveDir", (dir_ / "clips").string()}, {"timestampAuthorities", "ftp://127.0.0.1/tsa"}}}});
  EXPECT_FALSE(state_->stamper->flush(kStamperPass));
  EXPECT_NE(ok("timestamp_status")["error"].get<std::string>().find("ftp://"), std::string::npos);
  EXPECT_EQ(posts_, 0);
  EXPECT_EQ(stamp_of(row["id"]).kind, TimestampState::Kind::None);
}

// A pass that read the settings while no authority was set, and a clip filed
// just after an authority was set: the clip waits for the next pass, which
// sees the authority, instead of being set aside with the older ones.
TEST(TimestampQueue, OnlyClipsFiledBeforeThePassReadTheSettingsAreSetAside) {
  set_time_zone("Asia/Bangkok");
  const auto dir = make_temp_dir("stamp-queue");
  {
    auto db = open_history_db(dir);
    ASSERT_TRUE(db) << db.error();
    const auto file = [&](const char* order) {
      NewRecord row{{order, "/c.mp4", "2024-05-23T12:00:00+07:00", 1, 0.1, "scanner", ""}};
      row.clip_sha256 = std::string(64, 'a');
      return *insert_record(**db, row);
    };
    const std::int64_t before = file("SO-1");
    const auto seen = newest_queued_clip(**db);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, before);
    const std::int64_t after = file("SO-2");
    ASSERT_TRUE(set_aside_unstamped(**db, *seen));
    EXPECT_EQ(timestamp_of(**db, before)->kind, TimestampState::Kind::None);
    EXPECT_EQ(timestamp_of(**db, after)->kind, TimestampState::Kind::Waiting);
  }
  fs::remove_all(dir);
}

// The evidence ZIP carries each clip's token, the authority's chain and a
// note whose commands, run as written in the unzipped folder, pass.
TEST_F(TimestampTest, EvidenceZipTokensPassOpensslRunExactlyAsTheNoteSays) {
  save("SO-1");
  save("A'B 2", 26);  // a quote the note's commands must survive
  ASSERT_TRUE(state_->stamper->flush(kStamperPass));
  const auto report = ok("export_evidence_zip_checked", {{"query", ""}, {"dateFrom", ""}, {"dateTo", ""}});
  const fs::path unzipped = dir_ / "unzipped";
  int rc = 0;
  capture("python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' " +
              shell_quote(report["path"].get<std::string>()) + " " + shell_quote(unzipped.string()),
          &rc);
  ASSERT_EQ(rc, 0);
  const std::string note = read_file(unzipped / kTimestampNoteEntryName);
  EXPECT_NE(note.find("ประทับเวลาโดย"), std::string::npos);
  EXPECT_NE(note.find("Unzip the archive"), std::string::npos);
  std::vector<std::string> commands;
  std::istringstream lines(note);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  openssl ts -verify ", 0) == 0) commands.push_back(line.substr(2));
  }
  ASSERT_EQ(commands.size(), 2u) << note;
  for (const std::string& command : commands) {
    const std::string out =
        capture("cd " + shell_quote(unzipped.string()) + " && " + TestTsa::kRealTime + command + " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << command << "\n" << out;
    EXPECT_NE(out.find("Verification: OK"), std::string::npos) << out;
  }
  // The signed manifest lists the tokens, the chain and the note, and they
  // match it.
  const std::string manifest = read_file(unzipped / "manifest-sha256.txt");
  for (const char* name : {"timestamps/videos/", "timestamps/authority-1.pem", kTimestampNoteEntryName}) {
    EXPECT_NE(manifest.find(name), std::string::npos) << name << "\n" << manifest;
  }
  capture("cd " + shell_quote(unzipped.string()) + " && sha256sum --quiet -c manifest-sha256.txt 2>&1", &rc);
  EXPECT_EQ(rc, 0);
  // A clip swapped in the unzipped folder fails its command.
  const fs::path clip = unzipped / "videos";
  for (const auto& entry : fs::directory_iterator(clip)) write_file(entry.path(), "forged");
  capture("cd " + shell_quote(unzipped.string()) + " && " + TestTsa::kRealTime + commands[0] + " 2>&1", &rc);
  EXPECT_NE(rc, 0);
}

TEST(TimestampAuthorities, SettingsTextIsAddressesSeparatedByBlanks) {
  auto parsed = parse_timestamp_authorities("  http://a.example/tsr\n\nHTTPS://b.example \t http://c ");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (std::vector<std::string>{"http://a.example/tsr", "HTTPS://b.example", "http://c"}));
  EXPECT_TRUE(parse_timestamp_authorities("")->empty());
  EXPECT_FALSE(parse_timestamp_authorities("http://a file:///etc/passwd"));
  EXPECT_FALSE(parse_timestamp_authorities("http://"));
  EXPECT_EQ(shell_quoted("videos/a'b c.mp4"), "'videos/a'\\''b c.mp4'");
}

}  // namespace
}  // namespace velkor::testing
