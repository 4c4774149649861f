/*
 * Loads the settings and hands the direct sub-folders of the save folder to remove_stale_partials,
 * adding up what it removed. An unset or refused save folder gives 0, and a listing error ends the
 * sweep with the count so far.
 */
#include "recordings/partial_sweep.h"

#include <chrono>
#include <system_error>

#include "platform/partial_file.h"
#include "recordings/save_folder.h"
#include "settings/settings_file.h"

namespace velkor {
namespace fs = std::filesystem;

int sweep_partial_files(const fs::path& settings_path) {
  constexpr std::chrono::hours kMinAge{24};
  const AppSettings settings = load_app_settings(settings_path);
  if (settings.saveDir.empty()) return 0;
  const auto folder = save_folder_path(settings.saveDir);
  if (!folder) return 0;
  int removed = 0;
  std::error_code ec;
  // Every sub-folder: the day folders and Exports (a few hundred at most).
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_error;
    // is_directory follows links, so the second test keeps the sweep from leaving the save folder.
    if (it->is_directory(kind_error) && !it->is_symlink(kind_error)) {
      removed += remove_stale_partials(it->path(), kMinAge);
    }
  }
  return removed;
}

}  // namespace velkor
