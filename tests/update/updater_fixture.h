#pragma once
// The fixture of the updater tests: a fresh install folder with an old
// program per test, and releases and manifests published on the test server.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "update/updater.h"
#include "update_test_support.h"
#include "velkor_build_config.h"

namespace velkor::update::test {

inline constexpr const char* kOldProgram = "#!/bin/sh\necho old version\n";

// Everything the listener saw, in order.
struct DownloadLog {
  std::vector<std::string> events;
  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;

  DownloadListener listener() {
    return DownloadListener{[this](std::optional<std::uint64_t> total) {
                              events.push_back("start");
                              announced = total;
                            },
                            [this](std::uint64_t piece) {
                              if (events.empty() || events.back() != "piece") events.push_back("piece");
                              received += piece;
                            },
                            [this] { events.push_back("finish"); }};
  }
};

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    install_dir_ = TestWorld::get().scratch() / ("install-" + name);
    fs::create_directories(install_dir_);
    executable_ = install_dir_ / "velkor";
    write_file(executable_, kOldProgram);
    fs::permissions(executable_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    prefix_ = name + "-";
  }

  static std::string new_program() {
    std::string program = "#!/bin/sh\necho new version\n";
    // Large enough to arrive in several pieces.
    for (int i = 0; i < 8000; ++i) program += "# padding line " + std::to_string(i) + "\n";
    return program;
  }

  std::string publish(const std::string& name, const std::string& content) const {
    write_file(TestWorld::get().served() / (prefix_ + name), content);
    return prefix_ + name;
  }

  std::string publish_manifest(const nlohmann::json& manifest) const { return publish("latest.json", manifest.dump()); }

  // A manifest offering `version` with the given download entry.
  nlohmann::json manifest(const std::string& version, const std::string& url, const std::string& signature) const {
    return {{"version", version},
            {"notes", "แก้ปัญหากล้องหลุด"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
  }

  std::unique_ptr<Updater> updater(const QUrl& endpoint, bool trust_test_authority = true) const {
    UpdateChannel channel{endpoint, TestWorld::get().release_key().public_key_base64, build::kUpdaterTarget,
                          build::kVersion};
    return std::make_unique<Updater>(std::move(channel), executable_,
                                     trust_test_authority ? TestWorld::get().trust() : TlsTrust{});
  }

  static Result<std::optional<AvailableUpdate>> check(Updater& updater) {
    std::optional<Result<std::optional<AvailableUpdate>>> answer;
    updater.check([&](Result<std::optional<AvailableUpdate>> result) { answer.emplace(std::move(result)); });
    run_until([&] { return answer.has_value(); });
    return answer.value_or(fail("no answer"));
  }

  static Status install(Updater& updater, const AvailableUpdate& update, DownloadLog& log) {
    std::optional<Status> answer;
    updater.download_and_install(update, log.listener(), [&](Status status) { answer.emplace(std::move(status)); });
    run_until([&] { return answer.has_value(); });
    return answer.value_or(fail("no answer"));
  }

  // Publishes `program` signed by `signer` and answers the manifest that
  // offers it as 0.1.6; `served_as` prefixes its download path.
  nlohmann::json signed_release(const std::string& program, const MinisignKeyPair& signer,
                                const std::string& served_as = "") const {
    const std::string file = publish("velkor-0.1.6", program);
    const std::string signature = TestWorld::get().sign(TestWorld::get().served() / file, signer);
    const std::string url = TestWorld::get().url(served_as.empty() ? file : served_as + file).toString().toStdString();
    return manifest("0.1.6", url, signature);
  }

  // Publishes a signed release of `program` and answers the offered update.
  AvailableUpdate offered(const std::string& program, const MinisignKeyPair& signer,
                          const std::string& served_as = "") {
    auto u = updater(TestWorld::get().url(publish_manifest(signed_release(program, signer, served_as))));
    auto update = check(*u);
    EXPECT_TRUE(update && update->has_value());
    return update && update->has_value() ? **update : AvailableUpdate{};
  }

  void expect_old_version_stays() const {
    EXPECT_EQ(read_file(executable_), kOldProgram);
    // Nothing but the old program is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(install_dir_), fs::directory_iterator()), 1);
  }

  fs::path install_dir_;
  fs::path executable_;
  std::string prefix_;
};

}  // namespace velkor::update::test
