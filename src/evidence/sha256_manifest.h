#pragma once
// A checksum list in the format `sha256sum` writes and `sha256sum -c` checks:
// one line per file, 64 lower-case hex digits, two spaces, the name, a line
// feed. Lines starting with "#" are notes that the checker skips.
#include <string>
#include <vector>

namespace velkor {

struct ManifestLine {
  std::string name;
  std::string sha256;
  std::string note;  // written as a "#" line right after the file's line; empty: none
};

std::string sha256sum_manifest(const std::vector<ManifestLine>& lines);

}  // namespace velkor
