#pragma once
// Where a clip can be had on this station. For a row this station filed:
// its own file when it exists, else its copy in the archive folder once the
// copy's SHA-256 matches the one stored when the clip was filed. A row of
// another station is only a claim: a file is used for it only when its
// bytes match the SHA-256 the row carries, and only inside this station's
// save folder (one the stations share) or archive folder, never inside the
// data directory, and only a regular file once links are resolved. Serves
// the player, the History screen's check and the ZIP export.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace velkor {

struct RecordingContext;

// Local: this station's own file; Shared: another station's file at its
// row's path (a save folder the stations share), its bytes checked.
enum class ClipSource { None, Local, Archive, Shared };
// "none", "local", "archive", "shared"
const char* clip_source_name(ClipSource source);

// What is known of one clip, wherever its row came from.
struct ClipFacts {
  std::string file_path;
  std::string sha256;                       // stored at filing; empty: none
  std::optional<std::string> archive_path;  // relative to the archive folder
  bool own = true;                          // filed at this station, as its own history says
  std::string station_name;                 // for another station's rows
};

// The folders a clip may be read from on this station.
struct ClipPlaces {
  std::filesystem::path data_dir;      // never, but for this station's own file
  std::filesystem::path save_folder;   // empty: none set
  std::filesystem::path archive_root;  // empty: none set
};
// `archive_root`: the archive folder of the settings, empty when none is set.
ClipPlaces clip_places(const RecordingContext& context, std::filesystem::path archive_root);

enum class ClipHashCheck { Matches, Changed, NoStoredHash, NotChecked };

struct FoundClip {
  ClipSource source = ClipSource::None;
  std::filesystem::path path;
  ClipHashCheck check = ClipHashCheck::NotChecked;
};

// `check_own`: hash this station's own file too (the History check); the
// player and the export take it as it is. A row of another station without
// a SHA-256 is never served (check NoStoredHash). A file that exists but
// cannot be read fails with the system's text.
Result<FoundClip> find_clip(const ClipFacts& facts, const ClipPlaces& places, bool check_own);

// The facts of a row: `station_id` empty or this station's own: the local
// history; another: the shared history server.
Result<ClipFacts> clip_facts(const RecordingContext& context, const std::string& station_id, std::int64_t id);

inline constexpr const char* kClipNowhereMessage = "เปิดคลิปไม่ได้: ไม่พบไฟล์ในเครื่องนี้ และไม่พบสำเนาที่ตรงกันในโฟลเดอร์เก็บถาวร";
inline constexpr const char* kClipNowhereAtStationMessage =
    "เปิดคลิปไม่ได้: ไม่พบไฟล์ในเครื่องนี้ และไม่พบสำเนาที่ตรงกันในโฟลเดอร์เก็บถาวร — คลิปนี้บันทึกที่สถานี ";
inline constexpr const char* kClipUncheckableAtStationMessage =
    "เปิดคลิปไม่ได้: ตรวจสอบคลิปนี้ไม่ได้ เพราะแถวนี้ไม่มีค่า SHA-256 ของคลิป "
    "จึงไม่เปิดไฟล์ตามที่อยู่ที่แถวระบุ — คลิปนี้บันทึกที่สถานี ";

}  // namespace velkor
