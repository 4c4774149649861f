#include "recordings/archived_clip_path.h"

#include <algorithm>

#include "base/utf8_path.h"

namespace velkor {

std::filesystem::path archived_clip_path(const std::filesystem::path& archive_root, const std::string& relative) {
  std::filesystem::path out = archive_root;
  std::size_t at = 0;
  while (at <= relative.size()) {
    const std::size_t slash = std::min(relative.find('/', at), relative.size());
    const std::string part = relative.substr(at, slash - at);
    // Only plain names: no root, no "..", no drive, no separator of another kind.
    if (part.empty() || part == "." || part == ".." || part.find_first_of("\\:") != std::string::npos) return {};
    out /= utf8_to_path(part);
    at = slash + 1;
  }
  return out;
}

}  // namespace velkor
