#pragma once
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace velkor {

// Creates a file that only its owner may read and write, holding `content`
// in full before it appears under its name, so another process never reads
// a torn file. An existing file is never replaced: the call then fails with
// the operating system's "file exists" text (EEXIST).
Status create_private_file(const std::filesystem::path& path, std::string_view content);

}  // namespace velkor
