#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace velkor {

// Creates the file or truncates an existing one, then writes all bytes in one
// go. Fails with the operating system's text; a failed write may leave a
// partial file.
Status write_whole_file(const std::filesystem::path& path, const void* data, std::size_t size);

// The whole content of a (small) file; fails with the operating system's text.
Result<std::string> read_whole_text(const std::filesystem::path& path);

}  // namespace velkor
