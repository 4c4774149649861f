/*
 * Checks how a manifest's JSON text becomes the one release entry that fits a platform and a kind
 * of install. Parsing yields either a manifest with url, signature, version, notes and date, or an
 * error text that is compared in full. The cases are tables of small manifests, so a new rule
 * about keys or fields usually means a new row. The package cases keep the two kinds of install
 * apart, since an entry of the wrong kind would hand the installer a file it is not meant for.
 */
#include "update/update_manifest.h"

#include <gtest/gtest.h>

namespace velkor::update {
namespace {

// The platform asked for throughout; keys in the manifests are this text, or this text with a kind
// added after a dash.
constexpr const char* kTarget = "linux-x86_64";

TEST(UpdateManifest, ReadsTheEntryOfThisPlatform) {
  struct Case {
    const char* name;
    const char* json;
    const char* url;
  };
  // In each row the expected entry has the signature "s". The rows go from the exact key, through
  // a key with a kind, to a manifest without platforms whose url and signature stand at the top
  // level.
  const Case cases[] = {
      {"exact key",
       R"({"version":"0.1.6","notes":"แก้บั๊ก","pub_date":"2026-12-01T10:00:00Z","platforms":{
           "windows-x86_64":{"url":"https://h/win.exe","signature":"w"},
           "linux-x86_64":{"url":"https://h/velkor","signature":"s"}}})",
       "https://h/velkor"},
      {"exact key preferred over a kind",
       R"({"version":"0.1.6","platforms":{"linux-x86_64-appimage":{"url":"https://h/a","signature":"s"},
           "linux-x86_64":{"url":"https://h/velkor","signature":"s"}}})",
       "https://h/velkor"},
      {"key with a kind",
       R"({"version":"0.1.6","platforms":{"linux-x86_64-bin":{"url":"https://h/velkor","signature":"s"}}})",
       "https://h/velkor"},
      {"top-level url and signature", R"({"version":"0.1.6","url":"https://h/velkor","signature":"s"})",
       "https://h/velkor"},
  };
  for (const auto& c : cases) {
    // No kind of release is given here, and the results are those of an install that takes the
    // bare executable.
    const auto manifest = parse_update_manifest(c.json, kTarget);
    ASSERT_TRUE(manifest) << c.name << ": " << manifest.error();
    EXPECT_EQ(manifest->url, c.url) << c.name;
    EXPECT_EQ(manifest->signature, "s") << c.name;
    EXPECT_EQ(manifest->version_text, "0.1.6") << c.name;
  }
}

// A release names its Debian package under target + "-deb"; an install made
// from the package takes only that entry, any other install never takes it.
TEST(UpdateManifest, TheDebianPackageEntryGoesOnlyToAPackagedInstall) {
  constexpr const char* both = R"({"version":"0.1.6","platforms":{
      "linux-x86_64-deb":{"url":"https://h/velkor_0.1.6_amd64.deb","signature":"s"},
      "linux-x86_64":{"url":"https://h/velkor","signature":"s"}}})";
  // With no other entry present, an executable install must fail instead of treating "-deb" as
  // just another kind such as "-bin".
  constexpr const char* package_only = R"({"version":"0.1.6","platforms":{
      "linux-x86_64-deb":{"url":"https://h/velkor_0.1.6_amd64.deb","signature":"s"}}})";
  constexpr const char* package_and_a_kind = R"({"version":"0.1.6","platforms":{
      "linux-x86_64-deb":{"url":"https://h/velkor_0.1.6_amd64.deb","signature":"s"},
      "linux-x86_64-bin":{"url":"https://h/velkor","signature":"s"}}})";
  constexpr const char* no_package = R"({"version":"0.1.6","platforms":{
      "linux-x86_64":{"url":"https://h/velkor","signature":"s"}}})";
  // Top-level fields do not say what kind of file they name, so a packaged install must not use
  // them.
  constexpr const char* top_level = R"({"version":"0.1.6","url":"https://h/velkor","signature":"s"})";
  const std::string no_package_message =
      "update manifest: no Debian package for the platform linux-x86_64 (`linux-x86_64-deb`)";
  struct Case {
    const char* json;
    ReleaseKind kind;
    std::string url_or_error;
  };
  // The first four rows ask for the package and the last three for the executable. `both` appears
  // in each group, so the same manifest has to give two different urls.
  const Case cases[] = {
      {both, ReleaseKind::DebianPackage, "https://h/velkor_0.1.6_amd64.deb"},
      {package_only, ReleaseKind::DebianPackage, "https://h/velkor_0.1.6_amd64.deb"},
      {no_package, ReleaseKind::DebianPackage, no_package_message},
      {top_level, ReleaseKind::DebianPackage, no_package_message},
      {both, ReleaseKind::Executable, "https://h/velkor"},
      {package_and_a_kind, ReleaseKind::Executable, "https://h/velkor"},
      {package_only, ReleaseKind::Executable, "update manifest: no entry for the platform linux-x86_64"},
  };
  for (const auto& c : cases) {
    const auto manifest = parse_update_manifest(c.json, kTarget, c.kind);
    // A row holds either a url or an error text, so one comparison covers both outcomes; an
    // unexpected failure shows its message in place of the url.
    const std::string got = manifest ? manifest->url : manifest.error();
    EXPECT_EQ(got, c.url_or_error) << c.json;
  }
  // The package entry exists but lacks a signature. The error must name the entry's full key and
  // must not claim that there is no package.
  const auto bad_entry =
      parse_update_manifest(R"({"version":"0.1.6","platforms":{"linux-x86_64-deb":{"url":"https://h/p.deb"}}})",
                            kTarget, ReleaseKind::DebianPackage);
  ASSERT_FALSE(bad_entry);
  EXPECT_EQ(bad_entry.error(), "update manifest: the entry for linux-x86_64-deb has no `signature` text");
}

TEST(UpdateManifest, KeepsNotesDateAndTheRawFields) {
  const auto manifest = parse_update_manifest(
      R"({"version":"v0.2.0","notes":"แก้บั๊ก","pub_date":"2026-12-01T10:00:00Z","mandatory":true,
          "url":"https://h/velkor","signature":"s"})",
      kTarget);
  ASSERT_TRUE(manifest) << manifest.error();
  // The parsed version drops the leading v, while version_text keeps the manifest's spelling.
  EXPECT_EQ(manifest->version.to_string(), "0.2.0");
  EXPECT_EQ(manifest->version_text, "v0.2.0");
  EXPECT_EQ(manifest->notes, "แก้บั๊ก");
  EXPECT_EQ(manifest->pub_date, "2026-12-01T10:00:00Z");
  // `mandatory` has no member of its own here and is still reachable through the raw JSON.
  EXPECT_EQ(manifest->raw.at("mandatory"), true);

  // Notes given as null and a date left out both become empty text. Notes of another type are an
  // error, as the next test shows.
  const auto bare =
      parse_update_manifest(R"({"version":"0.2.0","notes":null,"url":"https://h/v","signature":"s"})", kTarget);
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->notes, "");
  EXPECT_EQ(bare->pub_date, "");
}

TEST(UpdateManifest, FailsWithAClearMessage) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Texts are checked by type as well as by presence: the number 6 as version counts as no version
  // text. The key linux-x86_64x begins with the target but has no dash after it, so it is another
  // platform and not a kind. An empty signature is treated like a missing one, so an entry cannot
  // pass as signed without a signature.
  const Case cases[] = {
      {"{\"version\":", "update manifest is not valid JSON"},
      {"[1,2]", "update manifest is not a JSON object"},
      {R"({"url":"https://h/v","signature":"s"})", "update manifest has no `version` text"},
      {R"({"version":6,"url":"https://h/v","signature":"s"})", "update manifest has no `version` text"},
      {R"({"version":"0.1","url":"https://h/v","signature":"s"})", "update manifest: invalid version \"0.1\""},
      {R"({"version":"0.1.6","notes":5,"url":"https://h/v","signature":"s"})",
       "update manifest: `notes` is not a string"},
      {R"({"version":"0.1.6","platforms":{"windows-x86_64":{"url":"https://h/w","signature":"s"}}})",
       "update manifest: no entry for the platform linux-x86_64"},
      {R"({"version":"0.1.6","platforms":{"linux-x86_64x":{"url":"https://h/w","signature":"s"}}})",
       "update manifest: no entry for the platform linux-x86_64"},
      {R"({"version":"0.1.6","platforms":[]})", "update manifest: `platforms` is not an object"},
      {R"({"version":"0.1.6","platforms":{"linux-x86_64":{"signature":"s"}}})",
       "update manifest: the entry for linux-x86_64 has no `url` text"},
      {R"({"version":"0.1.6","platforms":{"linux-x86_64":{"url":"https://h/v","signature":""}}})",
       "update manifest: the entry for linux-x86_64 has no `signature` text"},
      {R"({"version":"0.1.6","signature":"s"})", "update manifest: the manifest has no `url` text"},
  };
  for (const auto& c : cases) {
    const auto manifest = parse_update_manifest(c.json, kTarget);
    ASSERT_FALSE(manifest) << c.json;
    // The whole message is compared, so changing the wording in the parser means changing it here
    // too.
    EXPECT_EQ(manifest.error(), c.message) << c.json;
  }
}

}  // namespace
}  // namespace velkor::update
