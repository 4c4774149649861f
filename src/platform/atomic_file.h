#pragma once
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace velkor {

enum class FileKind { Data, Program };

// Writes the whole content to a temporary file in the same folder and renames
// it over the target, so readers see either the old or the new file, never a
// torn one. A data file is readable and writable by its owner alone; a
// program is marked executable for everyone before the rename.
// Fails with the operating system's text; the old file is then left as it was.
Status write_file_atomically(const std::filesystem::path& path, std::string_view content,
                             FileKind kind = FileKind::Data);

}  // namespace velkor
