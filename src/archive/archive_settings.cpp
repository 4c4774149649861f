/*
 * Loads, checks and stores the archive folder and its retention days as a small JSON file under
 * the data directory. Loading is lenient: a missing file, broken JSON or a value of the wrong type
 * falls back to the defaults. Saving is strict and runs its checks before the write, so a refused
 * setting leaves the stored file alone. Nothing is cached, so a saved change reaches the next
 * caller that loads.
 */
#include "archive/archive_settings.h"

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "base/utf8_path.h"
#include "platform/atomic_file.h"
#include "platform/os_error.h"
#include "platform/private_file.h"
#include "platform/same_volume.h"
#include "recordings/save_folder.h"
#include "settings/settings_file.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// Writing a file is the only sure test of the right to write (shares and
// ACLs answer differently from the folder's mode bits).
Status probe_write(const fs::path& folder) {
  std::random_device rd;
  // Two random numbers in the name keep the probe from meeting an existing file or another
  // station's probe on the same share.
  const fs::path probe = folder / (".velkor-write-check-" + std::to_string(rd()) + std::to_string(rd()));
  if (auto made = create_private_file(probe, "velkor"); !made) return made.failure();
  std::error_code ec;
  fs::remove(probe, ec);
  return success();
}

}  // namespace

fs::path archive_settings_path(const fs::path& data_dir) { return data_dir / "archive.json"; }

ArchiveSettings load_archive_settings(const fs::path& data_dir) {
  std::ifstream in(archive_settings_path(data_dir), std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With exceptions off, broken JSON gives a discarded value, which is not an object and so ends
  // in the defaults below.
  const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  ArchiveSettings s;
  if (!value.is_object()) return s;
  if (auto dir = value.find("archiveDir"); dir != value.end() && dir->is_string())
    s.archiveDir = dir->get<std::string>();
  if (auto days = value.find("archiveRetentionDays"); days != value.end() && days->is_number_integer()) {
    // A stored -5 loads as 0, so copies are kept. A fraction such as 1.5 is no integer and leaves
    // the default.
    s.archiveRetentionDays = std::max<std::int64_t>(0, days->get<std::int64_t>());
  }
  return s;
}

nlohmann::ordered_json archive_settings_to_json(const ArchiveSettings& s) {
  nlohmann::ordered_json j;
  j["archiveDir"] = s.archiveDir;
  j["archiveRetentionDays"] = s.archiveRetentionDays;
  return j;
}

Result<std::string> save_archive_settings(const fs::path& data_dir, const fs::path& settings_path,
                                          const ArchiveSettings& settings) {
  if (settings.archiveRetentionDays < 0) return fail(kArchiveNegativeDaysMessage);
  std::string warning;
  // An empty folder turns the archive off: there is nothing to probe, and the days are still
  // stored.
  if (!settings.archiveDir.empty()) {
    // The same rules as the save folder: a text the system would read as
    // another path is refused.
    auto folder = save_folder_path(settings.archiveDir);
    std::error_code ec;
    if (!folder || !folder->is_absolute() || !fs::is_directory(*folder, ec)) {
      return fail(kArchiveNotAFolderMessage + settings.archiveDir);
    }
    if (auto writable = probe_write(*folder); !writable) return fail(kArchiveNotWritableMessage + writable.error());
    const std::string save_dir = load_app_settings(settings_path).saveDir;
    auto save_folder = save_folder_path(save_dir);
    // A volume check without an answer counts as different disks, so the warning appears only when
    // both folders are known to share one.
    if (!save_dir.empty() && save_folder && on_same_volume(*folder, *save_folder).value_or(false)) {
      warning = kArchiveSameDiskWarning;
    }
  }
  if (auto written = write_file_atomically(archive_settings_path(data_dir), archive_settings_to_json(settings).dump(2));
      !written) {
    return written.failure();
  }
  return warning;
}

fs::path archive_root(const fs::path& data_dir) {
  const ArchiveSettings settings = load_archive_settings(data_dir);
  return settings.archiveDir.empty() ? fs::path() : utf8_to_path(settings.archiveDir);
}

}  // namespace velkor
