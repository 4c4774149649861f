#pragma once
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace velkor {

// Writes the whole content to a temporary file in the same folder and renames
// it over the target, so readers see either the old or the new file, never a
// torn one. Fails with the operating system's text.
Status write_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace velkor
