/*
 * Turns the JSON text of a release manifest into an UpdateManifest for one platform and release
 * kind, or into the first failure met. The version, notes and date are read from the top level;
 * platform_entry then chooses which object supplies the address and signature. That choice travels
 * as a pointer into the parsed document, so the document moves into the result only after both
 * texts have been copied out.
 */
#include "update/update_manifest.h"

namespace velkor::update {
namespace {

using nlohmann::json;

// An optional text field: absent or null reads as empty, any other type fails.
Result<std::string> optional_text(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return fail(std::string("update manifest: `") + key + "` is not a string");
  return it->get<std::string>();
}

// Absent, null, non-text and empty values all fail with one message; `where` names the object
// searched, so the failure shows which entry lacks the text.
Result<std::string> required_text(const json& object, const char* key, const std::string& where) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return fail("update manifest: " + where + " has no `" + key + "` text");
  return it->get<std::string>();
}

constexpr std::string_view kDebianPackageKind = "deb";

std::string debian_package_key(std::string_view target) {
  return std::string(target) + "-" + std::string(kDebianPackageKind);
}

// The answer points into `platforms` and is valid only while the parsed document stays in place.
Result<const json*> platform_entry(const json& platforms, std::string_view target, ReleaseKind kind) {
  if (!platforms.is_object()) return fail("update manifest: `platforms` is not an object");
  if (kind == ReleaseKind::DebianPackage) {
    if (const auto package = platforms.find(debian_package_key(target)); package != platforms.end()) return &*package;
    return fail("update manifest: no Debian package for the platform " + std::string(target) + " (`" +
                debian_package_key(target) + "`)");
  }
  if (const auto exact = platforms.find(std::string(target)); exact != platforms.end()) return &*exact;
  // An executable install cannot use the package: writing it over the
  // program would leave no program.
  const std::string prefix = std::string(target) + "-";
  // A default nlohmann::json object iterates in key order, so the first match in that order wins:
  // for `linux-x86_64`, a key `linux-x86_64-appimage` is taken before `linux-x86_64-rpm`, and
  // `linux-x86_64-deb` is passed over. The prefix with nothing after it does not count.
  for (auto it = platforms.begin(); it != platforms.end(); ++it)
    if (it.key().size() > prefix.size() && it.key().compare(0, prefix.size(), prefix) == 0 &&
        it.key() != debian_package_key(target))
      return &*it;
  return fail("update manifest: no entry for the platform " + std::string(target));
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view body, std::string_view target, ReleaseKind kind) {
  // With exceptions off, malformed text gives a discarded value instead of a throw.
  json doc = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return fail("update manifest is not valid JSON");
  if (!doc.is_object()) return fail("update manifest is not a JSON object");

  UpdateManifest manifest;
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return fail("update manifest has no `version` text");
  manifest.version_text = version->get<std::string>();
  auto parsed = parse_semantic_version(manifest.version_text);
  if (!parsed) return fail("update manifest: " + parsed.error());
  manifest.version = std::move(*parsed);

  auto notes = optional_text(doc, "notes");
  if (!notes) return notes.failure();
  manifest.notes = std::move(*notes);
  auto date = optional_text(doc, "pub_date");
  if (!date) return date.failure();
  manifest.pub_date = std::move(*date);

  // Stays on the top level when `platforms` is absent or null.
  const json* entry = &doc;
  std::string where = "the manifest";
  if (const auto platforms = doc.find("platforms"); platforms != doc.end() && !platforms->is_null()) {
    auto picked = platform_entry(*platforms, target, kind);
    if (!picked) return picked.failure();
    entry = *picked;
    where = "the entry for " + (kind == ReleaseKind::DebianPackage ? debian_package_key(target) : std::string(target));
    if (!entry->is_object()) return fail("update manifest: " + where + " is not an object");
  } else if (kind == ReleaseKind::DebianPackage) {
    // A package install must not fall through to the top-level `url`, which belongs to the
    // executable.
    return fail("update manifest: no Debian package for the platform " + std::string(target) + " (`" +
                debian_package_key(target) + "`)");
  }
  auto url = required_text(*entry, "url", where);
  if (!url) return url.failure();
  auto signature = required_text(*entry, "signature", where);
  if (!signature) return signature.failure();
  manifest.url = std::move(*url);
  manifest.signature = std::move(*signature);
  // Comes last because `entry` points into `doc`: moved earlier, the reads above would find
  // nothing.
  manifest.raw = std::move(doc);
  return manifest;
}

}  // namespace velkor::update
