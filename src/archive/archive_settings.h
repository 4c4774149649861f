#pragma once
// archive.json: the folder every station copies its clips into (a mounted
// share or another disk) and how many days copies are kept there. Kept in
// a file of its own, so station.json and settings.json keep their keys.
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace velkor {

struct ArchiveSettings {
  std::string archiveDir;                 // empty: no archive
  std::int64_t archiveRetentionDays = 0;  // 0: copies are kept

  bool operator==(const ArchiveSettings&) const = default;
};

inline constexpr const char* kArchiveNotAFolderMessage = "โฟลเดอร์เก็บถาวรไม่ใช่โฟลเดอร์ที่มีอยู่: ";
inline constexpr const char* kArchiveNotWritableMessage = "ไม่มีสิทธิ์เขียนในโฟลเดอร์เก็บถาวร: ";
inline constexpr const char* kArchiveNegativeDaysMessage = "จำนวนวันที่เก็บในโฟลเดอร์เก็บถาวรต้องเป็น 0 ขึ้นไป";
inline constexpr const char* kArchiveSameDiskWarning =
    "โฟลเดอร์เก็บถาวรอยู่บนดิสก์เดียวกับโฟลเดอร์เก็บวีดีโอ — ถ้าดิสก์นี้เสีย คลิปจะหายทั้งสองที่";

std::filesystem::path archive_settings_path(const std::filesystem::path& data_dir);

// Never fails: a missing or unreadable file gives no archive.
ArchiveSettings load_archive_settings(const std::filesystem::path& data_dir);
nlohmann::ordered_json archive_settings_to_json(const ArchiveSettings& settings);

// Checks the settings, then writes them in one step: a text that names no
// folder, a folder this station cannot write into or a negative number of
// days fails with its Thai message and leaves the stored file as it was.
// Answers a warning (empty: none) for a folder on the save folder's disk.
Result<std::string> save_archive_settings(const std::filesystem::path& data_dir,
                                          const std::filesystem::path& settings_path, const ArchiveSettings& settings);

// The archive folder of the settings in `data_dir`; empty when none is set.
std::filesystem::path archive_root(const std::filesystem::path& data_dir);

}  // namespace velkor
