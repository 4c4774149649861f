/*
 * Runs the updater end to end against the local HTTPS server: an address becomes a channel, a
 * check fetches the manifest and answers with an offer, and the offer's handle starts the download
 * and install. Three situations are covered: an updater switched off, usable addresses in two
 * forms, and addresses that must be refused. The helpers wait for the callbacks by running the
 * event loop, so each step reads as a plain call. The server's request log serves as proof of what
 * was or was not asked for, and the executable's content as proof of what was installed.
 */
#include "update/self_updater.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "update/update_channel.h"
#include "update/update_endpoint.h"
#include "updater_fixture.h"
#include "velkor_build_config.h"

namespace velkor::update {
namespace {

using nlohmann::json;
using test::TestWorld;

// An answer as the callbacks give it: for a check the text is the offer or the reason it failed,
// for an install it is the error.
struct Answer {
  bool ok = false;
  std::string text;
};

class SelfUpdaterTest : public test::UpdaterTest {
 protected:
  // The updater of a build configured with `active` and the update address
  // `address`, signed releases trusted with the test's release key.
  std::unique_ptr<SelfUpdater> self_updater(bool active, const std::string& address) const {
    // For an unusable address the channel holds an error instead of a value. It is passed on as it
    // is, so the updater itself has to report the reason. Only a usable channel gets the test's
    // public key in place of the configured one.
    auto channel = release_update_channel(address);
    if (channel) channel->public_key = TestWorld::get().release_key().public_key_base64;
    return std::make_unique<SelfUpdater>(active, std::move(channel), executable_, TestWorld::get().trust());
  }

  static Answer check(SelfUpdater& updater) {
    std::optional<Answer> answer;
    updater.check([&](bool ok, const QString& payload) { answer = Answer{ok, payload.toStdString()}; });
    test::run_until([&] { return answer.has_value(); });
    return answer.value_or(Answer{false, "no answer"});
  }

  // The install's answer; its events are added to `events`.
  static Answer install(SelfUpdater& updater, int handle, std::vector<json>& events) {
    std::optional<Answer> answer;
    updater.download_and_install(
        handle, [&](const QString& event) { events.push_back(json::parse(event.toStdString())); },
        [&](bool ok, const QString& error) {
          answer = Answer{ok, error.toStdString()};
        });
    test::run_until([&] { return answer.has_value(); });
    return answer.value_or(Answer{false, "no answer"});
  }

  // The quote and the space around the request make the match cover the whole path: asking for
  // "/a.json" does not count as a request for "/a.jso".
  static bool requested(const std::string& path) {
    return TestWorld::get().request_log().find("\"GET " + path + " ") != std::string::npos;
  }

  void expect_no_install_of_any_handle(SelfUpdater& updater) const {
    // No offer was made before this call, so even ordinary looking handles such as 1 must be
    // unknown, as must zero and a negative number.
    for (const int handle : {1, 2, 0, -1}) {
      std::vector<json> events;
      const Answer answer = install(updater, handle, events);
      EXPECT_FALSE(answer.ok) << handle;
      EXPECT_EQ(answer.text, "unknown update handle " + std::to_string(handle));
      EXPECT_TRUE(events.empty()) << handle;
    }
    expect_old_version_stays();
  }
};

TEST_F(SelfUpdaterTest, AnInactiveUpdaterNeverAsksAndInstallsNothing) {
  // A valid, signed newer release is waiting at the address, so an answer without an offer can
  // only come from the updater being inactive.
  const std::string manifest = publish_manifest(signed_release(new_program(), TestWorld::get().release_key()));
  const std::string address = TestWorld::get().url(manifest).toString().toStdString();
  auto updater = self_updater(false, address);

  const Answer answer = check(*updater);
  EXPECT_TRUE(answer.ok) << answer.text;
  // No offer is the JSON value null with ok set, not an error.
  EXPECT_EQ(answer.text, "null");
  expect_no_install_of_any_handle(*updater);
  EXPECT_FALSE(requested("/" + manifest)) << TestWorld::get().request_log();
}

TEST_F(SelfUpdaterTest, ChecksAndInstallsFromTheConfiguredAddressOnAnyPort) {
  const std::string port = std::to_string(TestWorld::get().port());
  struct Case {
    std::string address;
    std::string manifest_path;  // what the server is asked for
  };
  const Case cases[] = {
      // A host and a port: the manifest is at this build's configured path.
      {"127.0.0.1:" + port, build::kUpdaterPath},
      {"https://127.0.0.1:" + port + "/beta/" + prefix_ + "latest.json", "/beta/" + prefix_ + "latest.json"},
  };
  for (const auto& c : cases) {
    // The round before has replaced the executable, so the old program is put back first.
    test::write_file(executable_, test::kOldProgram);
    // The address makes the new program differ between rounds, so the comparison at the end cannot
    // be met by the other round's program.
    const std::string program = new_program() + "# for " + c.address + "\n";
    // The server serves every path from its folder by the file's name.
    const std::string served_name = c.manifest_path.substr(c.manifest_path.rfind('/') + 1);
    test::write_file(TestWorld::get().served() / served_name,
                     signed_release(program, TestWorld::get().release_key()).dump());
    auto updater = self_updater(true, c.address);

    const Answer offer = check(*updater);
    ASSERT_TRUE(offer.ok) << c.address << ": " << offer.text;
    EXPECT_TRUE(requested(c.manifest_path)) << c.address << "\n" << TestWorld::get().request_log();
    const json offered = json::parse(offer.text);
    EXPECT_EQ(offered.at("version"), "0.1.6") << c.address;
    EXPECT_EQ(offered.at("currentVersion"), build::kVersion) << c.address;
    EXPECT_EQ(offered.at("date"), "2026-12-01T10:00:00Z") << c.address;

    std::vector<json> events;
    const Answer installed = install(*updater, offered.at("handle").get<int>(), events);
    ASSERT_TRUE(installed.ok) << c.address << ": " << installed.text;
    // At least one Progress must lie between Started and Finished. The assertion also keeps the
    // access to events[1] within the vector.
    ASSERT_GE(events.size(), 3U) << c.address;
    // The announced length is the program's size in bytes, known before the first Progress.
    EXPECT_EQ(events.front(), json({{"event", "Started"}, {"data", {{"contentLength", program.size()}}}}));
    EXPECT_EQ(events[1].at("event"), "Progress") << c.address;
    EXPECT_EQ(events.back(), json({{"event", "Finished"}})) << c.address;
    EXPECT_TRUE(test::read_file(executable_) == program) << c.address << ": not the new program";
  }
}

TEST_F(SelfUpdaterTest, AnUnusableAddressFailsEveryCheckWithTheReason) {
  const std::string manifest = publish_manifest(signed_release(new_program(), TestWorld::get().release_key()));
  const std::string port = std::to_string(TestWorld::get().port());
  struct Case {
    std::string address;
    const char* message;  // a part of the refusal's text
  };
  // The rows are a scheme without encryption, a path given without a scheme, and nothing at all.
  // The first two point at a manifest that exists, so a request would show up in the log.
  const Case cases[] = {
      {"http://127.0.0.1:" + port + "/" + manifest, "refused a non-HTTPS update address"},
      {"127.0.0.1:" + port + "/" + manifest, "without https:// only a host and a port"},
      {"", "no update address is configured"},
  };
  for (const auto& c : cases) {
    auto updater = self_updater(true, c.address);
    const Answer answer = check(*updater);
    EXPECT_FALSE(answer.ok) << c.address;
    // The updater must pass on the text of update_endpoint unchanged; the next line then makes
    // sure that this text names the right reason.
    EXPECT_EQ(answer.text, update_endpoint(c.address, build::kUpdaterPath).error()) << c.address;
    EXPECT_NE(answer.text.find(c.message), std::string::npos) << c.address << ": " << answer.text;
    expect_no_install_of_any_handle(*updater);
  }
  // Checked after all rows: an address is refused before anything is sent to it.
  EXPECT_FALSE(requested("/" + manifest)) << TestWorld::get().request_log();
}

}  // namespace
}  // namespace velkor::update
