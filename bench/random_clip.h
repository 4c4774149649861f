#pragma once
// Clip-sized files of random bytes for the benchmarks: video does not
// compress, and random bytes behave the same for Deflate.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/utf8_path.h"
#include "history/history_db.h"

namespace velkor::bench {

inline void write_random_clip(const std::filesystem::path& path, std::size_t megabytes, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint64_t> chunk(1024 * 1024 / sizeof(std::uint64_t));
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < megabytes; ++i) {
    for (auto& v : chunk) v = rng();
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 8));
  }
}

// Writes ORDER-<index>.mp4 of random bytes into the day folder 2025-01-31
// under `save_dir` and answers the row that files it, without a fingerprint.
inline NewRecord write_random_clip_row(const std::filesystem::path& save_dir, std::size_t index,
                                       std::size_t megabytes) {
  const std::string order = "ORDER-" + std::to_string(index);
  const std::filesystem::path clip = save_dir / "2025-01-31" / (order + ".mp4");
  std::filesystem::create_directories(clip.parent_path());
  write_random_clip(clip, megabytes, static_cast<unsigned>(index + 1));
  return NewRecord{order,
                   path_to_utf8(clip),
                   "2025-01-31T1" + std::to_string(index) + ":00:00+07:00",
                   60,
                   static_cast<double>(megabytes),
                   "scanner",
                   "bench"};
}

}  // namespace velkor::bench
