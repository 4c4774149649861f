#pragma once
// What the history knows about the space clips take: how fast recent clips
// filled the disk, and which clips are the oldest when room must be made.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "history/history_db.h"

namespace velkor {

struct RecentUsage {
  double megabytes = 0;            // every clip filed on or after the first day
  double timed_megabytes = 0;      // of those with a duration
  std::int64_t timed_seconds = 0;  // their duration
};

// Clips whose local date (the first ten characters of started_at) is
// `first_day` ("%Y-%m-%d") or later.
Result<RecentUsage> recent_usage(HistoryDb& db, const std::string& first_day);

struct FiledClip {
  std::int64_t id = 0;
  std::string file_path;
};

// Up to `limit` clips filed before `cutoff_day` by the retention rule
// (date(started_at) < date(cutoff_day)), oldest first.
Result<std::vector<FiledClip>> oldest_clips_before(HistoryDb& db, const std::string& cutoff_day, int limit);

}  // namespace velkor
