#include "update/updater.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <nlohmann/json.hpp>

#include "update/update_channel.h"
#include "update/update_endpoint.h"
#include "updater_fixture.h"
#include "velkor_build_config.h"

namespace velkor::update {
namespace {

namespace fs = std::filesystem;
using test::DownloadLog;
using test::TestWorld;
using test::UpdaterTest;

TEST_F(UpdaterTest, OffersOnlyAVersionNewerThanTheRunningOne) {
  ASSERT_STREQ(build::kVersion, "0.1.5");
  const std::pair<const char*, bool> cases[] = {
      {"0.1.4", false}, {"0.1.5", false}, {"0.1.5-rc.1", false}, {"0.0.9", false},
      {"0.1.6", true},  {"0.1.10", true}, {"1.0.0", true},       {"0.1.6-beta.1", true},
  };
  for (const auto& [version, offered] : cases) {
    const std::string path = publish_manifest(manifest(version, "https://127.0.0.1/x", "sig"));
    auto u = updater(TestWorld::get().url(path));
    const auto update = check(*u);
    ASSERT_TRUE(update) << version << ": " << update.error();
    ASSERT_EQ(update->has_value(), offered) << version;
    if (offered) {
      EXPECT_EQ((*update)->manifest.version_text, version);
      EXPECT_EQ((*update)->manifest.notes, "แก้ปัญหากล้องหลุด");
      EXPECT_EQ((*update)->manifest.pub_date, "2026-12-01T10:00:00Z");
      EXPECT_EQ((*update)->current_version, "0.1.5");
    }
  }
}

TEST_F(UpdaterTest, KeepsTheManifestsOwnFieldsForThePage) {
  auto json = manifest("0.1.6", "https://127.0.0.1/x", "sig");
  json["mandatory"] = true;
  auto u = updater(TestWorld::get().url(publish_manifest(json)));
  const auto update = check(*u);
  ASSERT_TRUE(update && update->has_value());
  EXPECT_EQ((*update)->manifest.raw.at("mandatory"), true);
}

TEST_F(UpdaterTest, TheReleaseChannelIsTheConfiguredHttpsEndpoint) {
  EXPECT_TRUE(updates_active());
  const auto channel = release_update_channel();
  ASSERT_TRUE(channel) << channel.error();
  EXPECT_EQ(channel->endpoint.toString(), "https://updates.velkor.app/downloads/velkor/latest.json");
  EXPECT_EQ(channel->target, "linux-x86_64");
  EXPECT_EQ(channel->current_version, "0.1.5");
  EXPECT_TRUE(decode_minisign_public_key(channel->public_key));
}

TEST(UpdateEndpointTest, TakesAHostWithAnOptionalPortOrAFullHttpsAddress) {
  constexpr const char* kPath = "/downloads/velkor/latest.json";
  struct Case {
    const char* address;
    const char* endpoint;  // empty: refused
    const char* message;   // a part of the refusal's text
  };
  const Case cases[] = {
      {"updates.velkor.app", "https://updates.velkor.app/downloads/velkor/latest.json", ""},
      {"127.0.0.1:8443", "https://127.0.0.1:8443/downloads/velkor/latest.json", ""},
      {"https://updates.velkor.app/test/latest.json", "https://updates.velkor.app/test/latest.json", ""},
      {"https://127.0.0.1:8443/a/b", "https://127.0.0.1:8443/a/b", ""},
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443/downloads/velkor/latest.json", ""},
      {"HTTPS://updates.velkor.app/x.json", "https://updates.velkor.app/x.json", ""},
      {"http://updates.velkor.app/latest.json", "", "refused a non-HTTPS update address"},
      {"ftp://updates.velkor.app/latest.json", "", "refused a non-HTTPS update address"},
      {"https://user:secret@updates.velkor.app/latest.json", "", "user name or password"},
      {"user:secret@updates.velkor.app", "", "invalid update address"},
      {"updates.velkor.app/latest.json", "", "without https:// only a host and a port"},
      {"https:///latest.json", "", "invalid update address"},
      {"updates.velkor.app:99999", "", "invalid update address"},
      {"", "", "no update address is configured"},
  };
  for (const auto& c : cases) {
    const auto endpoint = update_endpoint(c.address, kPath);
    if (*c.endpoint) {
      ASSERT_TRUE(endpoint) << c.address << ": " << endpoint.error();
      EXPECT_EQ(endpoint->toString().toStdString(), c.endpoint) << c.address;
    } else {
      ASSERT_FALSE(endpoint) << c.address << " answered " << endpoint->toString().toStdString();
      EXPECT_NE(endpoint.error().find(c.message), std::string::npos) << c.address << ": " << endpoint.error();
      EXPECT_EQ(endpoint.error().find("secret"), std::string::npos) << "the password is shown: " << endpoint.error();
    }
  }
}

TEST_F(UpdaterTest, CheckFailsWithTheReasonOnEveryFetchError) {
  const std::string manifest_path = publish_manifest(manifest("0.1.6", "https://127.0.0.1/x", "sig"));
  const QUrl https_manifest = TestWorld::get().url(manifest_path);
  QUrl http_manifest = https_manifest;
  http_manifest.setScheme("http");
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const quint16 closed_port = closed.serverPort();
  closed.close();

  struct Case {
    const char* name;
    QUrl endpoint;
    bool trusted;
    std::string message;  // a part of the failure's text
  };
  const Case cases[] = {
      {"plain http endpoint", http_manifest, true,
       "refused a non-HTTPS update address: " + http_manifest.toString().toStdString()},
      {"redirect to http",
       TestWorld::get().url("redirect/" + QUrl::toPercentEncoding(http_manifest.toString()).toStdString()), true,
       "refused a redirect to a non-HTTPS address: " + http_manifest.toString().toStdString()},
      {"unknown certificate authority", https_manifest, false, "SSL handshake failed"},
      {"no server", QUrl(QStringLiteral("https://127.0.0.1:%1/latest.json").arg(closed_port)), true,
       "Connection refused"},
      {"missing manifest", TestWorld::get().url(prefix_ + "absent.json"), true, "Not Found"},
      {"not a manifest", TestWorld::get().url(publish("broken.json", "<html>")), true,
       "update manifest is not valid JSON"},
  };
  for (const auto& c : cases) {
    auto u = updater(c.endpoint, c.trusted);
    const auto update = check(*u);
    ASSERT_FALSE(update) << c.name;
    EXPECT_NE(update.error().find(c.message), std::string::npos) << c.name << ": " << update.error();
  }
}

TEST_F(UpdaterTest, FollowsRedirectsToHttps) {
  const QUrl target = TestWorld::get().url(publish_manifest(manifest("0.1.6", "https://127.0.0.1/x", "sig")));
  auto u = updater(TestWorld::get().url("redirect/" + QUrl::toPercentEncoding(target.toString()).toStdString()));
  const auto update = check(*u);
  ASSERT_TRUE(update) << update.error();
  EXPECT_TRUE(update->has_value());
}

TEST_F(UpdaterTest, InstallsASignedReleaseWithProgress) {
  const std::string program = new_program();
  const AvailableUpdate update = offered(program, TestWorld::get().release_key());
  auto u = updater(QUrl("https://unused.invalid/"));
  DownloadLog log;
  const Status installed = install(*u, update, log);
  ASSERT_TRUE(installed) << installed.error();

  EXPECT_EQ(log.events, (std::vector<std::string>{"start", "piece", "finish"}));
  EXPECT_EQ(log.announced, program.size());
  EXPECT_EQ(log.received, program.size());
  EXPECT_EQ(test::read_file(executable_), program);
  const auto perms = fs::status(executable_).permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none);
  EXPECT_EQ(std::distance(fs::directory_iterator(install_dir_), fs::directory_iterator()), 1);
}

TEST_F(UpdaterTest, ReportsProgressWithoutAnAnnouncedLength) {
  const std::string program = new_program();
  const AvailableUpdate update = offered(program, TestWorld::get().release_key(), "unsized/");
  auto u = updater(QUrl("https://unused.invalid/"));
  DownloadLog log;
  const Status installed = install(*u, update, log);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(log.events, (std::vector<std::string>{"start", "piece", "finish"}));
  EXPECT_EQ(log.announced, std::nullopt);
  EXPECT_EQ(log.received, program.size());
  EXPECT_EQ(test::read_file(executable_), program);
}

TEST_F(UpdaterTest, InstallsNothingUnlessTheDownloadIsSignedByTheConfiguredKey) {
  const std::string program = new_program();
  std::string corrupted = program;
  corrupted[corrupted.size() / 2] = '#';
  corrupted[corrupted.size() / 2 + 1] = '!';

  struct Case {
    const char* name;
    std::function<AvailableUpdate()> offer;
    std::string message;
  };
  const Case cases[] = {
      {"signed by another key", [&] { return offered(program, TestWorld::get().other_key()); },
       "the update was signed with another key"},
      {"corrupted download",
       [&] {
         AvailableUpdate update = offered(program, TestWorld::get().release_key());
         test::write_file(TestWorld::get().served() / (prefix_ + "velkor-0.1.6"), corrupted);
         return update;
       },
       "the update's signature does not match its content"},
      {"plain http download",
       [&] {
         AvailableUpdate update = offered(program, TestWorld::get().release_key());
         QUrl url(QString::fromStdString(update.manifest.url));
         url.setScheme("http");
         update.manifest.url = url.toString().toStdString();
         return update;
       },
       "refused a non-HTTPS update address"},
      {"missing download",
       [&] {
         AvailableUpdate update = offered(program, TestWorld::get().release_key());
         update.manifest.url += ".absent";
         return update;
       },
       "Not Found"},
      {"undecodable signature",
       [&] {
         AvailableUpdate update = offered(program, TestWorld::get().release_key());
         update.manifest.signature = "bm90IGEgc2lnbmF0dXJl";
         return update;
       },
       "the update signature is not a minisign signature file"},
  };
  for (const auto& c : cases) {
    const AvailableUpdate update = c.offer();
    auto u = updater(QUrl("https://unused.invalid/"));
    DownloadLog log;
    const Status installed = install(*u, update, log);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_NE(installed.error().find(c.message), std::string::npos) << c.name << ": " << installed.error();
    expect_old_version_stays();
  }
}

}  // namespace
}  // namespace velkor::update
