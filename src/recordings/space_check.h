#pragma once
// Room on the disks a recording needs: the data directory's (the journal is
// written there while the clip records) and the save folder's (the MP4 goes
// there). Under the warning level the Record screen warns; under the floor a
// new recording is refused and a running one is stopped and filed while
// there is still room.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "platform/disk_space.h"

namespace velkor {

struct RecordingContext;

// Never warn later than this much room: about a day of clips.
inline constexpr std::uint64_t kMinWarningBytes = 2ull << 30;
// Room kept beyond a clip's own size (the MP4's index, the row, the system).
inline constexpr std::uint64_t kFloorMarginBytes = 64ull << 20;
// The length a clip is reckoned with when no automatic stop limits it.
inline constexpr std::int64_t kUnlimitedClipSeconds = std::int64_t{15} * 60;
// 3 Mbit/s: the recorder's usual rate at 720p, until clips tell better.
inline constexpr double kDefaultBytesPerSecond = 375'000;
// The oldest clips are never made room from before this age.
inline constexpr std::int64_t kMinAgeDaysToMakeRoom = 7;

enum class SpaceLevel { Ok, Warning, Floor };

struct DiskReading {
  std::string path;
  std::optional<DiskSpace> space;  // nothing: it could not be read
  std::string error;
  std::uint64_t floor = 0;
};

struct SpaceReport {
  SpaceLevel level = SpaceLevel::Ok;
  std::optional<DiskReading> save_dir;  // nothing: no save folder is set
  DiskReading data_dir;
  bool same_disk = false;
  double bytes_per_second = 0;  // the rate the levels were reckoned with
  std::uint64_t warning = 0;
  double bytes_per_day = 0;  // the last 7 days' average
  std::optional<double> days_left;
  std::int64_t clips_removed = 0;  // oldest clips deleted to make room
};

struct SpaceLevels {
  std::uint64_t warning = 0;
  std::uint64_t save_floor = 0;  // the clip's MP4 (or its copy)
  std::uint64_t data_floor = 0;  // the clip's journal
};

// The levels for a recording rate and a clip length.
SpaceLevels space_levels(double bytes_per_second, std::int64_t clip_seconds);

// Reads both disks and sets the level. With `make_room` and the setting on,
// the oldest clips (never one under 7 days old) are deleted, file and row,
// until the save folder's disk is back over the warning level.
Result<SpaceReport> check_disk_space(const RecordingContext& context, const DiskSpaceReader& read, bool make_room);

nlohmann::ordered_json space_report_to_json(const SpaceReport& report);

}  // namespace velkor
