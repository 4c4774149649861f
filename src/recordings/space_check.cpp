/*
 * Measures the free room on the save folder's and the data directory's disks and rates it against
 * levels derived from the expected byte rate and clip length. check_disk_space takes the settings
 * and last week's usage, works out rate and levels, reads the disks and lets set_levels judge
 * them. If asked, make_room then deletes old clips and the levels are set again. read_disk leaves
 * the floor at 0, so a fresh reading is not complete until its floor has been filled in.
 */
#include "recordings/space_check.h"

#include <algorithm>
#include <cmath>

#include "base/utf8_path.h"
#include "history/retention.h"
#include "history/stats/disk_usage.h"
#include "recordings/recording_context.h"
#include "recordings/save_folder.h"
#include "settings/settings_file.h"

namespace velkor {
namespace fs = std::filesystem;

namespace {

constexpr double kMiB = 1048576.0;
constexpr int kRecentDays = 7;
// Clips deleted at most per check: a check must answer quickly.
constexpr int kMaxClipsRemovedPerCheck = 500;
// Only this much of a clip's recorded rate is trusted as a rate from history.
constexpr std::int64_t kMinTimedSeconds = 60;

// Rounds up, so a fraction of a byte adds to the room needed instead of vanishing.
std::uint64_t bytes_for(double bytes_per_second, double seconds) {
  return static_cast<std::uint64_t>(std::ceil(bytes_per_second * seconds));
}

DiskReading read_disk(const DiskSpaceReader& read, const fs::path& path) {
  DiskReading reading;
  reading.path = path_to_utf8(path);
  auto space = read(path);
  if (space) reading.space = *space;
  else reading.error = space.error();
  return reading;
}

// The floor is tested first because it can lie above the warning: a 7200 second clip at 375,000
// bytes per second needs 2,767,108,864 bytes with the margin, more than the 2,147,483,648 of the
// warning.
SpaceLevel level_of(const DiskReading& reading, std::uint64_t warning) {
  if (!reading.space) return SpaceLevel::Ok;  // unknown is no reason to stop a packer
  if (reading.space->available < reading.floor) return SpaceLevel::Floor;
  if (reading.space->available < warning) return SpaceLevel::Warning;
  return SpaceLevel::Ok;
}

// The recording rate: the configured bit rate, else what the last week's
// clips took per second, else the recorder's usual rate.
double recording_rate(const AppSettings& settings, const RecentUsage& usage) {
  if (settings.videoBitrateKbps > 0) {
    // One kilobit is 125 bytes, so 3000 kbps with sound gives 375,000 + 16,000 = 391,000 bytes per
    // second.
    return settings.videoBitrateKbps * 125.0 + (settings.recordAudio ? 16'000.0 : 0.0);
  }
  if (usage.timed_seconds >= kMinTimedSeconds && usage.timed_megabytes > 0) {
    return usage.timed_megabytes * kMiB / static_cast<double>(usage.timed_seconds);
  }
  return kDefaultBytesPerSecond;
}

std::string local_day_before(const Clock& clock, int days) {
  const auto day = retention_cutoff_date(clock.now(), days);
  // The fallback sorts as text before any real date.
  return day ? *day : std::string("0000-00-00");
}

void set_levels(SpaceReport& report, const SpaceLevels& levels) {
  report.warning = levels.warning;
  report.data_dir.floor = levels.data_floor;
  if (!report.save_dir) {
    report.level = level_of(report.data_dir, report.warning);
    return;
  }
  report.save_dir->floor = levels.save_floor;
  // Volumes are compared only when both readings succeeded; an unreadable disk counts as separate.
  report.same_disk = report.save_dir->space && report.data_dir.space &&
                     report.save_dir->space->volume == report.data_dir.space->volume;
  if (report.same_disk) {
    // One disk holds the journal and the MP4 made from it at the same time.
    report.save_dir->floor = levels.save_floor + levels.data_floor;
    // The data directory draws on the same free bytes, so one test against the summed floor covers
    // both.
    report.level = level_of(*report.save_dir, report.warning);
    return;
  }
  // Taking the larger value as the worse one relies on SpaceLevel being declared in the order Ok,
  // Warning, Floor.
  report.level = std::max(level_of(*report.save_dir, report.warning), level_of(report.data_dir, report.warning));
}

// Deletes the oldest clips that are old enough until the save folder's disk
// is over the warning level again. Answers how many went.
Result<std::int64_t> make_room(const RecordingContext& context, const DiskSpaceReader& read, DiskReading& save_dir,
                               std::uint64_t warning) {
  const std::string cutoff = local_day_before(context.clock, kMinAgeDaysToMakeRoom);
  std::int64_t removed = 0;
  while (save_dir.space && save_dir.space->available < warning && removed < kMaxClipsRemovedPerCheck) {
    // The lock lives only for this statement, so other users of the history can get in between the
    // query and the deletions.
    auto batch = oldest_clips_before(*context.db.lock(), cutoff, 20);
    if (!batch) return batch.failure();
    // Stays false when nothing in the batch could go; the outer loop then ends, since it would
    // otherwise keep fetching the same clips.
    bool any = false;
    for (const FiledClip& clip : *batch) {
      auto gone = remove_clip(*context.db.lock(), clip.id, clip.file_path);
      if (!gone) return gone.failure();
      if (!*gone) continue;
      any = true;
      ++removed;
      // The new reading replaces the whole struct and would reset the floor to 0, so it is carried
      // over.
      const std::uint64_t floor = save_dir.floor;
      save_dir = read_disk(read, utf8_to_path(save_dir.path));
      save_dir.floor = floor;
      // A disk that can no longer be read also stops the deleting, because nothing shows whether
      // more room is still needed.
      if (!save_dir.space || save_dir.space->available >= warning) break;
    }
    // Nothing old enough is left, or nothing could be deleted.
    if (!any) break;
  }
  return removed;
}

const char* level_name(SpaceLevel level) {
  switch (level) {
    case SpaceLevel::Warning: return "warning";
    case SpaceLevel::Floor: return "floor";
    case SpaceLevel::Ok: break;
  }
  return "ok";
}

nlohmann::ordered_json reading_to_json(const DiskReading& reading) {
  nlohmann::ordered_json j;
  j["path"] = reading.path;
  // The explicit JSON value gives both arms a common type, so that nullptr becomes a JSON null.
  j["available_bytes"] = reading.space ? nlohmann::ordered_json(reading.space->available) : nullptr;
  j["capacity_bytes"] = reading.space ? nlohmann::ordered_json(reading.space->capacity) : nullptr;
  j["floor_bytes"] = reading.floor;
  j["error"] = reading.error;
  return j;
}

}  // namespace

// At 375,000 bytes per second and 900 seconds the clip is 337,500,000 bytes and each floor
// 404,608,864. An hour at that rate is 1,350,000,000 bytes, so the 2 GiB minimum sets the warning.
SpaceLevels space_levels(double bytes_per_second, std::int64_t clip_seconds) {
  const std::uint64_t clip = bytes_for(bytes_per_second, static_cast<double>(clip_seconds));
  return SpaceLevels{
      std::max(kMinWarningBytes, bytes_for(bytes_per_second, 3600.0)),
      clip + kFloorMarginBytes,
      clip + kFloorMarginBytes,
  };
}

Result<SpaceReport> check_disk_space(const RecordingContext& context, const DiskSpaceReader& read,
                                     bool make_room_if_low) {
  const AppSettings settings = load_app_settings(context.settings_path);
  // Six days back plus today makes the seven days that bytes_per_day is divided by.
  auto usage = recent_usage(*context.db.lock(), local_day_before(context.clock, kRecentDays - 1));
  if (!usage) return usage.failure();

  SpaceReport report;
  report.bytes_per_second = recording_rate(settings, *usage);
  report.bytes_per_day = usage->megabytes * kMiB / kRecentDays;
  // An autoStopSec of 0 means no limit, and the clip is then reckoned at 900 seconds.
  const std::int64_t clip_seconds = settings.autoStopSec > 0 ? settings.autoStopSec : kUnlimitedClipSeconds;
  const SpaceLevels levels = space_levels(report.bytes_per_second, clip_seconds);

  report.data_dir = read_disk(read, context.data_dir());
  if (!settings.saveDir.empty()) {
    auto folder = save_folder_path(settings.saveDir);
    if (folder) {
      report.save_dir = read_disk(read, *folder);
    } else {
      // A refused folder has no space reading, so it does not raise the level itself; its error
      // text still reaches the report.
      report.save_dir = DiskReading{settings.saveDir, std::nullopt, folder.error(), 0};
    }
  }
  set_levels(report, levels);

  // The level may come from the data directory's disk alone. make_room looks only at the save
  // folder's disk and then deletes nothing.
  if (make_room_if_low && settings.cleanupOldestWhenLow && report.save_dir && report.level != SpaceLevel::Ok) {
    auto removed = make_room(context, read, *report.save_dir, report.warning);
    if (!removed) return removed.failure();
    report.clips_removed = *removed;
    if (*removed > 0) {
      // On a shared disk the deletions freed room here too, so the earlier reading is out of date.
      if (report.same_disk) report.data_dir = read_disk(read, context.data_dir());
      set_levels(report, levels);
    }
  }

  // Finished clips fill the save folder's disk, so that one decides the days left; the data
  // directory stands in when no folder is set.
  const DiskReading& clips_disk = report.save_dir ? *report.save_dir : report.data_dir;
  if (clips_disk.space && report.bytes_per_day > 0) {
    report.days_left = static_cast<double>(clips_disk.space->available) / report.bytes_per_day;
  }
  return report;
}

nlohmann::ordered_json space_report_to_json(const SpaceReport& report) {
  nlohmann::ordered_json j;
  j["level"] = level_name(report.level);
  j["save_dir"] = report.save_dir ? reading_to_json(*report.save_dir) : nullptr;
  j["data_dir"] = reading_to_json(report.data_dir);
  j["same_disk"] = report.same_disk;
  j["warning_bytes"] = report.warning;
  j["bytes_per_second"] = std::llround(report.bytes_per_second);
  j["bytes_per_day"] = std::llround(report.bytes_per_day);
  // Rounded down, so 5.9 days are reported as 5.
  j["days_left"] =
      report.days_left ? nlohmann::ordered_json(static_cast<std::int64_t>(std::floor(*report.days_left))) : nullptr;
  j["clips_removed"] = report.clips_removed;
  return j;
}

}  // namespace velkor
