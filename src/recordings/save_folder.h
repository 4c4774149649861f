#pragma once
#include <filesystem>
#include <string>

#include "base/result.h"

namespace velkor {

// The save folder of the settings as a path. A text the operating system
// would read as a different path (a NUL ends it early) is refused, so that
// nothing is written anywhere but where the settings say.
Result<std::filesystem::path> save_folder_path(const std::string& save_dir);

}  // namespace velkor
