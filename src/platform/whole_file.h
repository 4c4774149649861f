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

// Creates a file that no one else holds (exclusive creation: it fails
// when the name exists, whoever made it) and writes all bytes. Answers
// false when the name is taken; fails with the operating system's text
// otherwise. A failed write may leave a partial file, which is this
// caller's own.
Result<bool> write_new_whole_file(const std::filesystem::path& path, const void* data, std::size_t size);

// The whole content of a (small) file; fails with the operating system's text.
Result<std::string> read_whole_text(const std::filesystem::path& path);

}  // namespace velkor
