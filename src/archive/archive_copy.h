#pragma once
// One clip copied into the archive folder: <archive>/<station>/<day>/<name>,
// written under a temporary name, read back and compared with the SHA-256
// stored at filing, and only then renamed to its own name. Nothing already
// in the archive is ever replaced.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace velkor {

struct ArchiveCopyResult {
  enum class Outcome {
    Archived,  // `text` is the path relative to the archive folder, "/" between parts
    Retry,     // the archive could not take it now (away, full, read-only): `text` says why
    GiveUp,    // the local clip is gone or no longer the one filed: `text` says which
  };
  Outcome outcome;
  std::string text;
};

struct ArchiveCopyPace {
  // Bytes per second at most; 0: as fast as the disks go. A recording runs
  // meanwhile, and the copy has no deadline.
  std::int64_t max_bytes_per_second = 0;
};

inline constexpr const char* kArchiveUnreachableMessage = "เข้าถึงโฟลเดอร์เก็บถาวรไม่ได้: ";
inline constexpr const char* kLocalClipMissingMessage = "ไม่พบไฟล์คลิปในเครื่อง";
inline constexpr const char* kLocalClipChangedMessage = "ไฟล์คลิปในเครื่องไม่ตรงกับตอนบันทึก (SHA-256)";
inline constexpr const char* kArchiveReadBackMessage = "สำเนาในโฟลเดอร์เก็บถาวรอ่านกลับแล้วไม่ตรง (SHA-256)";

// `sha256`: stored at filing; empty: the clip's own bytes are taken as filed.
ArchiveCopyResult copy_into_archive(const std::filesystem::path& clip, const std::string& sha256,
                                    const std::filesystem::path& archive_root, const std::string& station_folder,
                                    const std::string& day, ArchiveCopyPace pace);

// The folder name of a station inside the archive.
std::string archive_station_folder(const std::string& station_name);

}  // namespace velkor
