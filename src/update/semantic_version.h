#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-pre-release][+build]) and their order
// of precedence, used to decide whether a release is newer than this build.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velkor::update {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::string build;                     // ignored for precedence

  std::string to_string() const;
};

// A leading "v" (as in "v1.2.3") is accepted; anything else that is not a
// semantic version fails with a message naming the text.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: build metadata is ignored, a pre-release sorts before its
// release, pre-release identifiers compare numerically or in ASCII order.
std::strong_ordering compare(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace velkor::update
