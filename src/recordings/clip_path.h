#pragma once
#include <filesystem>
#include <string>

#include "base/result.h"

namespace velkor {

// The highest number a clip name gets; beyond it the save fails rather than
// searching on.
inline constexpr unsigned kMaxClipNameNumber = 9999;

// folder/stem.extension, or folder/stem_(n).extension with the smallest n from
// 2 whose name is free; the stem is cut where needed so that each name fits
// the platform's limit for one name. Anything whose information can be read
// (a file, a folder, a link) takes a name, so an existing entry is never
// overwritten. Fails when every number up to kMaxClipNameNumber is taken.
Result<std::filesystem::path> unique_clip_path(const std::filesystem::path& folder, const std::string& stem,
                                               const std::string& extension);

}  // namespace velkor
