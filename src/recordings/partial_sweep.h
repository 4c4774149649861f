#pragma once
// Clips and exports are written under partial names and renamed into place
// when complete; a process that died meanwhile leaves its partial file
// behind. Those are swept at start, once they are a day old and their writer
// is gone.
#include <filesystem>

namespace velkor {

// Sweeps the day folders and the Exports folder of the configured save
// folder. Answers how many files went.
int sweep_partial_files(const std::filesystem::path& settings_path);

}  // namespace velkor
