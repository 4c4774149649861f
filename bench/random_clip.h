#pragma once
// Clip-sized files of random bytes for the benchmarks: video does not
// compress, and random bytes behave the same for Deflate.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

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

}  // namespace velkor::bench
