#pragma once
// How much room the disk that holds a path has left.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"

namespace velkor {

struct DiskSpace {
  std::uint64_t available = 0;  // bytes this user may still write
  std::uint64_t capacity = 0;
  std::string volume;  // the same text for two paths on one disk
};

// Reads the disk of `path`, or of its nearest existing parent when the path
// itself does not exist yet (a save folder made at the first save).
Result<DiskSpace> read_disk_space(const std::filesystem::path& path);

// How the core reads a disk; tests hand in readings of their own.
using DiskSpaceReader = std::function<Result<DiskSpace>(const std::filesystem::path&)>;

}  // namespace velkor
