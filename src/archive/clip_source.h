#pragma once
// Where a clip can be had on this station: its own file when it exists,
// else its copy in the archive folder, which is used only once its SHA-256
// matches the one stored when the clip was filed. Serves the player, the
// History screen's check and the ZIP export, for rows of this station and,
// through the shared history, of every other.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace velkor {

struct AppState;

enum class ClipSource { None, Local, Archive };
// "none", "local", "archive"
const char* clip_source_name(ClipSource source);

// What is known of one clip, wherever its row came from.
struct ClipFacts {
  std::string file_path;
  std::string sha256;                       // stored at filing; empty: none
  std::optional<std::string> archive_path;  // relative to the archive folder
  bool own = true;                          // filed at this station
  std::string station_name;                 // for another station's rows
};

enum class ClipHashCheck { Matches, Changed, NoStoredHash, NotChecked };

struct FoundClip {
  ClipSource source = ClipSource::None;
  std::filesystem::path path;
  ClipHashCheck check = ClipHashCheck::NotChecked;
};

// `check_own`: hash this station's own file too (the History check); the
// player and the export take it as it is. Another station's file at the
// same path is taken only when its bytes match. A file that exists but
// cannot be read fails with the system's text.
Result<FoundClip> find_clip(const ClipFacts& facts, const std::filesystem::path& archive_root, bool check_own);

// The facts of a row: `station_id` empty or this station's own: the local
// history; another: the shared history server.
Result<ClipFacts> clip_facts(AppState& state, const std::string& station_id, std::int64_t id);

// This station's archive folder; empty when none is set.
std::filesystem::path archive_root(const AppState& state);

inline constexpr const char* kClipNowhereMessage = "เปิดคลิปไม่ได้: ไม่พบไฟล์ในเครื่องนี้ และไม่พบสำเนาที่ตรงกันในโฟลเดอร์เก็บถาวร";
inline constexpr const char* kClipNowhereAtStationMessage =
    "เปิดคลิปไม่ได้: ไม่พบไฟล์ในเครื่องนี้ และไม่พบสำเนาที่ตรงกันในโฟลเดอร์เก็บถาวร — คลิปนี้บันทึกที่สถานี ";

}  // namespace velkor
