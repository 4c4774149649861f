#pragma once
#include <filesystem>
#include <string>

namespace velkor {

// folder/stem.extension, or folder/stem_(n).extension with the smallest n from
// 2 whose name is free. Anything whose information can be read (a file, a
// folder, a link) takes a name, so an existing entry is never overwritten.
std::filesystem::path unique_clip_path(const std::filesystem::path& folder, const std::string& stem,
                                       const std::string& extension);

}  // namespace velkor
