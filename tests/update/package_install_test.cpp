// The update of an install made from the Debian package: the package entry
// of the manifest, the signature check, and apt-get run through the
// administrator's password prompt. Stand-ins for pkexec and apt-get record
// what they were given; pkexec's stand-in accepts, dismisses or denies as the
// test says, since no one can type a password here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "update/package_installer.h"
#include "update/package_ownership.h"
#include "update/self_updater.h"
#include "updater_fixture.h"
#include "velkor_build_config.h"

namespace velkor::update {
namespace {

using nlohmann::json;
using test::TestWorld;
namespace fs = std::filesystem;

// The script finds its own folder from $0, so its records land beside it in tools_. The empty loop
// leaves the last argument in `last`, which is the package's path. The package is copied and its
// folder's mode noted while the script runs, because the installer removes that folder once
// apt-get has ended. The first ten characters of `ls -ld` are the file type and permission bits,
// such as drwx------. A code other than 0 also prints a dpkg line, which the failure test expects
// to find in the reported error.
constexpr const char* kFakeAptGet = R"sh(#!/bin/sh
# Records its arguments and a copy of the package, then exits with the code
# in apt-exit (0 when there is none).
dir="$(dirname "$0")"
printf '%s\n' "$@" > "$dir/apt-args"
for last; do :; done
cp "$last" "$dir/installed.deb"
ls -ld "$(dirname "$last")" | cut -c1-10 > "$dir/package-folder-mode"
code=$(cat "$dir/apt-exit" 2>/dev/null || echo 0)
[ "$code" = 0 ] || echo "E: Sub-process /usr/bin/dpkg returned an error code (1)"
exit "$code"
)sh";

// Each call appends one line to pkexec-asked, so that file counts the prompts. With no password
// file the answer is accept. Codes 126 and 127 are those pkexec itself uses for a dismissed dialog
// and a refused authorization; only the refusal prints a reason. On accept, `exec "$@"` replaces
// the shell with the given command, so apt-get's exit code and output reach the installer as if
// they were pkexec's.
constexpr const char* kFakePkexec = R"sh(#!/bin/sh
# Answers as the administrator would: password (accept), dismiss, deny.
dir="$(dirname "$0")"
echo asked >> "$dir/pkexec-asked"
answer=$(cat "$dir/password" 2>/dev/null || echo accept)
case "$answer" in
  dismiss) exit 126 ;;
  deny) echo "Error executing command as another user: Not authorized"; exit 127 ;;
esac
exec "$@"
)sh";

class PackageInstallTest : public test::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    tools_ = install_dir_.parent_path() / ("tools-" + prefix_);
    fs::create_directories(tools_);
    for (const auto& [name, text] : {std::pair{"apt-get", kFakeAptGet}, std::pair{"pkexec", kFakePkexec}}) {
      test::write_file(tools_ / name, text);
      // A file made by write_file has no execute permission, and without it neither script could
      // be started as a program.
      fs::permissions(tools_ / name, fs::perms::owner_all);
    }
  }

  // Both paths are absolute, so the system's own apt-get and pkexec are not run. Without
  // `elevated` the elevation prefix keeps its default, and the test that uses this expects no
  // password prompt.
  PackageInstallCommand command(bool elevated) const {
    PackageInstallCommand c;
    if (elevated) c.elevation = {QString::fromStdString((tools_ / "pkexec").string())};
    c.apt_get = QString::fromStdString((tools_ / "apt-get").string());
    return c;
  }

  void answer_password(const std::string& answer) const { test::write_file(tools_ / "password", answer); }
  std::string tool_file(const std::string& name) const {
    return fs::exists(tools_ / name) ? test::read_file(tools_ / name) : std::string();
  }

  // The installer answers through a callback, so the event loop has to run until the callback has
  // filled `answer`. If run_until gives up, the caller gets a failed Status instead of an empty
  // optional.
  static Status install(ReleaseInstaller& installer, const std::string& package) {
    std::optional<Status> answer;
    installer.install(QByteArray::fromStdString(package), [&](Status s) { answer.emplace(std::move(s)); });
    test::run_until([&] { return answer.has_value(); });
    return answer.value_or(fail("no answer"));
  }

  // A manifest offering 0.1.6 as an executable and as a Debian package.
  json release_with_package(const std::string& package, const std::string& package_signature) const {
    const std::string program = publish("velkor-0.1.6", new_program());
    const std::string deb = publish("velkor_0.1.6_amd64.deb", package);
    json m = manifest("0.1.6", TestWorld::get().url(program).toString().toStdString(),
                      TestWorld::get().sign(TestWorld::get().served() / program, TestWorld::get().release_key()));
    // The package entry has its own key beside the one for the bare executable, so the updater has
    // to choose between the two.
    m["platforms"]["linux-x86_64-deb"] = {{"url", TestWorld::get().url(deb).toString().toStdString()},
                                          {"signature", package_signature}};
    return m;
  }

  // sign() works on a file, so the bytes are first published under a name of their own. The
  // signature covers the content, and therefore fits the same bytes when release_with_package
  // serves them under another name.
  std::string sign_package(const std::string& package) const {
    const std::string file = publish("signed.deb", package);
    return TestWorld::get().sign(TestWorld::get().served() / file, TestWorld::get().release_key());
  }

  // The channel is put together by hand with the test's release key, and the updater takes
  // ownership of a Debian installer where other tests pass the path of an executable.
  std::unique_ptr<SelfUpdater> packaged_updater(const json& manifest, bool elevated) const {
    UpdateChannel channel{TestWorld::get().url(publish_manifest(manifest)),
                          TestWorld::get().release_key().public_key_base64, build::kUpdaterTarget, build::kVersion};
    return std::make_unique<SelfUpdater>(true, std::move(channel),
                                         std::make_unique<DebianPackageInstaller>(command(elevated)),
                                         TestWorld::get().trust());
  }

  struct Answer {
    bool ok = false;
    std::string text;
  };
  // On success the text is the offer as JSON, from which the tests take the handle; on failure it
  // is the reason.
  static Answer check(SelfUpdater& updater) {
    std::optional<Answer> answer;
    updater.check([&](bool ok, const QString& payload) { answer = Answer{ok, payload.toStdString()}; });
    test::run_until([&] { return answer.has_value(); });
    return answer.value_or(Answer{false, "no answer"});
  }
  // Download events are ignored here; only the final answer counts. An empty error text goes with
  // success.
  static Answer install(SelfUpdater& updater, int handle) {
    std::optional<Answer> answer;
    updater.download_and_install(
        handle, [](const QString&) {},
        [&](bool ok, const QString& error) {
          answer = Answer{ok, error.toStdString()};
        });
    test::run_until([&] { return answer.has_value(); });
    return answer.value_or(Answer{false, "no answer"});
  }

  fs::path tools_;
};

std::string package_bytes() {
  std::string bytes = "!<arch>\ndebian-binary   ";
  for (int i = 0; i < 40000; ++i) bytes += static_cast<char>('a' + i % 26);
  return bytes;
}

// An install is "packaged" when dpkg's record says the package installed the
// running program: dpkg's own program is dpkg's, a program in a build
// folder is nobody's.
TEST_F(PackageInstallTest, DpkgsRecordTellsWhichPackageInstalledAProgram) {
  struct Case {
    fs::path file;
    const char* package;
    bool owned;
  };
  // The first two rows use the same file with different package names, so being owned by some
  // package is not enough. The last row shows that a path that does not exist gives false.
  const Case cases[] = {
      {"/usr/bin/dpkg", "dpkg", true},
      {"/usr/bin/dpkg", "velkor", false},
      {executable_, "velkor", false},
      {"/nonexistent/velkor", "velkor", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(installed_by_debian_package(c.file, c.package), c.owned) << c.file << " " << c.package;
}

TEST_F(PackageInstallTest, AptGetInstallsThePackageFromAFolderOnlyThisUserCanEnter) {
  DebianPackageInstaller installer(command(false));
  const Status status = install(installer, package_bytes());
  ASSERT_TRUE(status) << status.error();
  const std::string args = tool_file("apt-args");
  ASSERT_EQ(args.substr(0, args.find('/')), "install\n--yes\n--no-remove\n");
  EXPECT_TRUE(args.ends_with("/velkor-update.deb\n")) << args;
  EXPECT_TRUE(tool_file("installed.deb") == package_bytes());
  EXPECT_EQ(tool_file("package-folder-mode"), "drwx------\n");
  // The package's folder is gone once apt-get has ended.
  const std::string package_path = args.substr(args.find('/'), args.size() - args.find('/') - 1);
  EXPECT_FALSE(fs::exists(fs::path(package_path).parent_path())) << package_path;
  EXPECT_EQ(tool_file("pkexec-asked"), "") << "root is not asked for a password";
}

TEST_F(PackageInstallTest, APasswordRefusedInstallsNothingAndCanBeAskedAgain) {
  struct Case {
    const char* password;
    std::string error;  // empty: installed
  };
  // Dismissing prints nothing, so the error is the plain refusal. Denying prints a line, which the
  // installer adds in parentheses.
  const Case cases[] = {
      {"dismiss", kAdministratorRefused},
      {"deny", std::string(kAdministratorRefused) + " (Error executing command as another user: Not authorized)"},
      {"accept", ""},
  };
  // One installer serves all three rounds, so a refusal must leave it able to run again.
  DebianPackageInstaller installer(command(true));
  for (const auto& c : cases) {
    answer_password(c.password);
    // Clears any copy from an earlier round, so the checks below speak of this round alone.
    // Removing a file that is not there is no error.
    fs::remove(tools_ / "installed.deb");
    const Status status = install(installer, package_bytes());
    if (c.error.empty()) {
      ASSERT_TRUE(status) << c.password << ": " << status.error();
      EXPECT_TRUE(tool_file("installed.deb") == package_bytes()) << c.password;
    } else {
      ASSERT_FALSE(status) << c.password;
      EXPECT_EQ(status.error(), c.error) << c.password;
      EXPECT_FALSE(fs::exists(tools_ / "installed.deb")) << c.password << ": apt-get ran";
    }
  }
  // Three lines mean that every round asked once and that no refusal was remembered or retried.
  EXPECT_EQ(tool_file("pkexec-asked"), "asked\nasked\nasked\n");
}

TEST_F(PackageInstallTest, AnAptGetOrPkexecFailureIsReportedWithItsReason) {
  // No password file is written, so pkexec accepts and hands over to apt-get, which then ends with
  // 100. The error must therefore blame apt-get and not a refused password.
  test::write_file(tools_ / "apt-exit", "100");
  DebianPackageInstaller failing(command(true));
  const Status apt_failed = install(failing, package_bytes());
  ASSERT_FALSE(apt_failed);
  EXPECT_EQ(apt_failed.error(),
            "apt-get could not install the update (exit code 100): E: Sub-process /usr/bin/dpkg returned an error "
            "code (1)");

  PackageInstallCommand missing = command(true);
  // Here the program cannot be started at all, which gives no exit code and needs its own message.
  missing.elevation = {QStringLiteral("/nonexistent/pkexec")};
  DebianPackageInstaller no_pkexec(missing);
  const Status not_started = install(no_pkexec, package_bytes());
  ASSERT_FALSE(not_started);
  // The reason after the colon comes from the system, so only the fixed beginning is compared.
  EXPECT_TRUE(not_started.error().starts_with("cannot start /nonexistent/pkexec: ")) << not_started.error();
}

// The whole update of a packaged install: the package entry is offered, its
// signature is checked before apt-get sees it, a refused password leaves the
// offer open and a second try installs.
TEST_F(PackageInstallTest, APackagedInstallTakesTheSignedPackageOnly) {
  const std::string package = package_bytes();
  std::string changed = package;
  // Flips the lowest bit of byte 20012, which turns the filler's 'u' into 't'. The length stays
  // the same, so comparing sizes could not reveal the change.
  changed[changed.size() / 2] ^= 0x01;

  // A package with one byte changed after signing is refused.
  {
    // The changed bytes are served with the signature of the unchanged package. The check still
    // succeeds, because the mismatch can be found only once the package has been downloaded.
    auto updater = packaged_updater(release_with_package(changed, sign_package(package)), true);
    const Answer offer = check(*updater);
    ASSERT_TRUE(offer.ok) << offer.text;
    const Answer installed = install(*updater, json::parse(offer.text).at("handle").get<int>());
    EXPECT_FALSE(installed.ok);
    EXPECT_NE(installed.text.find("signature"), std::string::npos) << installed.text;
    EXPECT_EQ(tool_file("pkexec-asked"), "") << "a bad package must not reach the password prompt";
    EXPECT_FALSE(fs::exists(tools_ / "installed.deb"));
  }

  auto updater = packaged_updater(release_with_package(package, sign_package(package)), true);
  const Answer offer = check(*updater);
  ASSERT_TRUE(offer.ok) << offer.text;
  // The same handle is used for both tries below, which shows that a refused password does not use
  // up the offer.
  const int handle = json::parse(offer.text).at("handle").get<int>();
  EXPECT_EQ(json::parse(offer.text).at("version"), "0.1.6");

  answer_password("dismiss");
  const Answer refused = install(*updater, handle);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, kAdministratorRefused);

  answer_password("accept");
  const Answer installed = install(*updater, handle);
  ASSERT_TRUE(installed.ok) << installed.text;
  EXPECT_TRUE(tool_file("installed.deb") == package) << "apt-get got another file than the signed package";
  expect_old_version_stays();  // the executable's file is left to the package manager

  // A packaged install offered no package does not fall back to the bare executable.
  json without = release_with_package(package, sign_package(package));
  // The signed executable's entry stays in the manifest, so a fallback would have something to
  // take.
  without["platforms"].erase("linux-x86_64-deb");
  auto no_package = packaged_updater(without, true);
  const Answer none = check(*no_package);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.text, "update manifest: no Debian package for the platform linux-x86_64 (`linux-x86_64-deb`)");
}

}  // namespace
}  // namespace velkor::update
