#pragma once
// The release manifest served at the update endpoint: the offered version,
// its notes and date, and the download address and signature of the build for
// this platform.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/semantic_version.h"

namespace velkor::update {

// Reported for the implicit moves of the nlohmann::json member, which json
// itself declares noexcept.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct UpdateManifest {
  SemanticVersion version;
  std::string version_text;  // as the manifest writes it
  std::string notes;         // empty when the manifest has none
  std::string pub_date;      // empty when the manifest has none
  std::string url;           // download address of the new executable
  std::string signature;     // Base64 of its Minisign signature file
  nlohmann::json raw;        // the whole manifest, for the page's own keys
};

// What an install takes from the release: the bare executable, or the
// Debian package (the entry keyed target + "-deb") for an install made
// from that package.
enum class ReleaseKind { Executable, DebianPackage };

// Reads the manifest and picks the entry of `target` from `platforms`. For
// an executable: the exact key first, else a key of the form target + "-" +
// kind other than the Debian package, or the top-level `url` and `signature`
// when the manifest has no `platforms`. For the Debian package: only the key
// target + "-deb".
Result<UpdateManifest> parse_update_manifest(std::string_view body, std::string_view target,
                                             ReleaseKind kind = ReleaseKind::Executable);

}  // namespace velkor::update
