#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/clock.h"

namespace velkor {

// The path of an evidence export made now: the "Exports" folder under the
// save folder (created with any missing parents) and
// "velkor-evidence-%Y%m%d-%H%M%S." + extension in local time.
Result<std::filesystem::path> new_export_path(const std::string& save_dir, const Clock& clock,
                                              std::string_view extension);

// The same name made now in a folder of the caller's (which must exist).
Result<std::filesystem::path> export_path_in(const std::filesystem::path& folder, const Clock& clock,
                                             std::string_view extension);

}  // namespace velkor
