#pragma once
// Opening a file with C stdio. The path goes to the system in its native
// form (wide on Windows), so names outside the ANSI code page open too.
#include <cstdio>
#include <filesystem>
#include <memory>

namespace velkor {

// `mode` is an fopen mode ("rb", "wb", "wbx"); null with errno set on failure.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace velkor
