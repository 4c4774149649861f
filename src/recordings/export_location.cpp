/*
 * Builds the dated path of an evidence export. new_export_path prepares the Exports folder and
 * leaves the name to export_path_in, which creates nothing itself.
 */
#include "recordings/export_location.h"

#include "platform/os_error.h"
#include "recordings/save_folder.h"

namespace velkor {

Result<std::filesystem::path> new_export_path(const std::string& save_dir, const Clock& clock,
                                              std::string_view extension) {
  const auto save_folder = save_folder_path(save_dir);
  if (!save_folder) return save_folder.failure();
  const std::filesystem::path folder = *save_folder / "Exports";
  std::error_code ec;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec));
  return export_path_in(folder, clock, extension);
}

Result<std::filesystem::path> export_path_in(const std::filesystem::path& folder, const Clock& clock,
                                             std::string_view extension) {
  const auto local = to_local_time(clock.now());
  if (!local) return fail("the current time cannot be shown as a local date");
  // At 14:07:09 the name ends in "-140709." plus the extension, which is therefore passed without
  // its own dot.
  return folder / ("velkor-evidence-" + format_local(*local, "%Y%m%d-%H%M%S") + "." + std::string(extension));
}

}  // namespace velkor
