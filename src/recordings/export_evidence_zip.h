#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "history/record.h"

namespace velkor {

struct RecordingContext;

inline constexpr const char* kZipSaveDirNotSetMessage = "ยังไม่ได้ตั้งค่าโฟลเดอร์เก็บวิดีโอ";
inline constexpr const char* kZipClipSwappedMessage =
    "ไฟล์คลิปเปลี่ยนไประหว่าง Export (SHA-256 ไม่ตรงกับที่ตรวจไว้) จึงไม่ได้สร้างไฟล์ ZIP — ลอง Export ใหม่อีกครั้ง: ";

inline constexpr const char* kManifestEntryName = "manifest-sha256.txt";
inline constexpr const char* kManifestSignatureEntryName = "manifest-sha256.txt.minisig";
inline constexpr const char* kStationPublicKeyEntryName = "station.pub";

struct EvidenceZipReport {
  std::string path;
  std::int64_t clips = 0;              // clip entries in the archive
  std::int64_t changed_clips = 0;      // archived bytes differ from the SHA-256 stored at filing
  std::int64_t hashed_at_export = 0;   // clips filed before fingerprints were stored
  std::int64_t from_archive = 0;       // packed from the archive folder, the local file being gone
  std::int64_t unreachable_clips = 0;  // neither the file nor a matching archived copy was found
};

// Packs "evidence.csv" and every found clip that is a regular file into
// <saveDir>/Exports/velkor-evidence-YYYYmmdd-HHMMSS.zip, then a sha256sum
// manifest of those entries (clips with the SHA-256 stored when they were
// filed), its Minisign signature by the station key and the station's public
// key, so anyone can check the archive with stock tools. The history lock is
// held for the search only. Clips are streamed from their files, and hashed
// on the way, so memory does not grow with clip size. A failure part-way
// leaves the archive closed with the entries completed before it.
// `archive_folder`: the archive folder of the settings (empty: none). A clip
// taken from anywhere but this station's own file must reach the archive
// with the bytes that were checked, or the export fails and leaves nothing.
Result<EvidenceZipReport> export_evidence_zip(const RecordingContext& context, const HistoryFilter& filter,
                                              const std::filesystem::path& archive_folder);

// The same archive in `folder` instead of the save folder's Exports (a
// reader beside the app that must not write there); no save folder needed.
Result<EvidenceZipReport> export_evidence_zip_into(const RecordingContext& context, const HistoryFilter& filter,
                                                   const std::filesystem::path& archive_folder,
                                                   const std::filesystem::path& folder);

}  // namespace velkor
