#include "recordings/clip_path.h"

#include <system_error>

#include "recordings/utf8_path.h"

namespace velkor {
namespace {

bool name_taken(const std::filesystem::path& candidate) {
  std::error_code ec;
  // symlink_status: a dangling link still takes its name.
  const auto st = std::filesystem::symlink_status(candidate, ec);
  if (ec) return false;
  return st.type() != std::filesystem::file_type::not_found;
}

}  // namespace

std::filesystem::path unique_clip_path(const std::filesystem::path& folder, const std::string& stem,
                                       const std::string& extension) {
  auto candidate = folder / utf8_to_path(stem + "." + extension);
  for (unsigned long long n = 2; name_taken(candidate); ++n) {
    candidate = folder / utf8_to_path(stem + "_(" + std::to_string(n) + ")." + extension);
  }
  return candidate;
}

}  // namespace velkor
