#pragma once
// Files that readers must never see half-written (clips, exports) are written
// under a hidden partial name in their final folder and renamed into place
// only when complete. The partial name carries the writer's process id, so a
// leftover of a process that died can be told from one still being written.
#include <chrono>
#include <filesystem>

#include "base/result.h"

namespace velkor {

// A fresh partial name beside `final_path`, keeping its extension (ffmpeg
// picks the container from it): ".velkor-partial-<pid>-<n>.<ext>".
std::filesystem::path partial_path_for(const std::filesystem::path& final_path);

bool is_partial_file_name(const std::filesystem::path& name);

// Clips never replace a file; an export replaces one of the same second.
enum class Placement { KeepExisting, ReplaceExisting };

// Renames a complete partial file to `final_path`. With KeepExisting nothing
// that is there is replaced (the failure is EEXIST's text). On failure the
// partial file stays where it was.
Status move_into_place(const std::filesystem::path& partial, const std::filesystem::path& final_path,
                       Placement placement = Placement::KeepExisting);

// Removes the partial file, ignoring failures: the caller answers the error
// that made it useless.
void remove_partial(const std::filesystem::path& partial);

// Removes the partial files in `folder` that are older than `min_age` and
// whose writer is no longer running. Answers how many went.
int remove_stale_partials(const std::filesystem::path& folder, std::chrono::seconds min_age);

}  // namespace velkor
