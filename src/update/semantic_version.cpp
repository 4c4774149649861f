/*
 * Parses version texts into numbers and identifiers, writes them back and orders them. Parsing
 * cuts the text from the right end: first the build part, then the pre-release, and what is left
 * must be three numbers. compare() relies on the parser having refused leading zeros, because it
 * compares numeric identifiers as strings.
 */
#include "update/semantic_version.h"

#include <algorithm>
#include <charconv>

namespace velkor::update {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Numeric parts have no leading zeros and must fit in 64 bits.
bool parse_number(std::string_view s, std::uint64_t& out) {
  // from_chars reports a value above 64 bits as an error, so 18446744073709551616 is refused and
  // does not wrap around.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

// Empty parts are kept, so that callers can refuse them: "1..2" gives "1", "" and "2", and an
// empty text gives one empty part.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = is_digits(a);
  const bool b_num = is_digits(b);
  if (a_num && b_num) {
    // No leading zeros, so a longer number is a larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // With equal lengths, character order is numeric order: "19" sorts before "21", while "9"
    // against "10" was settled by length. Numbers too long for 64 bits work as well.
    return a <=> b;
  }
  if (a_num) return std::strong_ordering::less;
  if (b_num) return std::strong_ordering::greater;
  return a <=> b;
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) text += (i == 0 ? "-" : ".") + pre_release[i];
  if (!build.empty()) text += "+" + build;
  return text;
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  const auto invalid = [&] { return fail("invalid version \"" + std::string(text) + "\""); };
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);

  SemanticVersion version;
  // The build part goes first because it may contain a dash: in "1.2.3+a-b" the dash must not
  // start a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    const std::string_view build = rest.substr(plus + 1);
    for (const auto part : split(build, '.'))
      if (!is_identifier(part)) return invalid();
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // The first dash separates; later ones belong to the identifier, so "1.0.0-rc-1" has the single
  // identifier "rc-1".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (const auto part : split(rest.substr(dash + 1), '.')) {
      if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0')) return invalid();
      version.pre_release.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3 || !parse_number(core[0], version.major) || !parse_number(core[1], version.minor) ||
      !parse_number(core[2], version.patch))
    return invalid();
  return version;
}

std::strong_ordering compare(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; std::is_neq(c)) return c;
  if (auto c = a.minor <=> b.minor; std::is_neq(c)) return c;
  if (auto c = a.patch <=> b.patch; std::is_neq(c)) return c;
  // true sorts above false, so 1.0.0 against 1.0.0-rc gives greater, and two plain releases give
  // equal.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // A release outranks any of its pre-releases.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); std::is_neq(c)) return c;
  // When the shared identifiers are equal, the longer list wins: "rc" sorts before "rc.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace velkor::update
