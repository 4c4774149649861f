/*
 * Picks a file name in a folder that no entry holds yet, the plain name first and numbered ones
 * after it. It only looks: nothing is created or reserved, so the caller has to take the name
 * before something else does.
 */
#include "recordings/clip_path.h"

#include <system_error>

#include "base/utf8_path.h"
#include "recordings/file_name_fit.h"

namespace velkor {
namespace {

bool name_taken(const std::filesystem::path& candidate) {
  std::error_code ec;
  // symlink_status: a dangling link still takes its name.
  const auto st = std::filesystem::symlink_status(candidate, ec);
  // A missing entry may be reported through ec too, so an error counts as free.
  if (ec) return false;
  return st.type() != std::filesystem::file_type::not_found;
}

}  // namespace

Result<std::filesystem::path> unique_clip_path(const std::filesystem::path& folder, const std::string& stem,
                                               const std::string& extension) {
  const std::string first = fit_file_name(stem, "." + extension);
  auto candidate = folder / utf8_to_path(first);
  for (unsigned n = 2; name_taken(candidate); ++n) {
    if (n > kMaxClipNameNumber) {
      return fail("no free file name in " + path_to_utf8(folder) + ": " + first + " and its numbers up to _(" +
                  std::to_string(kMaxClipNameNumber) + ") are all taken");
    }
    // Fitted afresh for each number, so the stem gives way and never the suffix: "a" with "mp4"
    // goes a.mp4, a_(2).mp4, a_(3).mp4.
    candidate = folder / utf8_to_path(fit_file_name(stem, "_(" + std::to_string(n) + ")." + extension));
  }
  return candidate;
}

}  // namespace velkor
