/*
 * Turns the configured folder text into a path. Empty text is not refused, so callers test for it
 * first.
 */
#include "recordings/save_folder.h"

#include "base/utf8_path.h"

namespace velkor {

Result<std::filesystem::path> save_folder_path(const std::string& save_dir) {
  if (save_dir.find('\0') != std::string::npos) {
    return fail("the save folder cannot be used: its name contains a NUL character");
  }
  return utf8_to_path(save_dir);
}

}  // namespace velkor
