#pragma once
// Removing history: clips older than a number of days, or everything.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "history/history_db.h"
#include "history/locked_history.h"
#include "platform/clock.h"

namespace velkor {

// The local date ("%Y-%m-%d") `days` × 86 400 s before `now`; nothing when
// that instant cannot be represented (then nothing counts as old enough).
std::optional<std::string> retention_cutoff_date(TimePoint now, std::int64_t days);

// How long one step of a cleanup holds the history, the pause between steps,
// and how many ids one of its reads spans.
inline constexpr std::chrono::milliseconds kCleanupStepTime{30};
inline constexpr std::chrono::milliseconds kCleanupPause{10};
inline constexpr std::int64_t kCleanupIdSpan = 4096;

struct CleanupStep {
  std::int64_t removed = 0;  // rows removed by this step
  std::int64_t next_id = 0;  // every row up to this id is looked at
  bool done = false;         // every row filed when the step began is
};

// Removes the rows older than `cutoff` (a local date, retention_cutoff_date)
// with ids after `after_id`, each with its clip file, until `deadline`.
Result<CleanupStep> cleanup_old_step(HistoryDb& db, const std::string& cutoff, std::int64_t after_id,
                                     std::chrono::steady_clock::time_point deadline);

// Rows removed. 0 or fewer days: nothing is read or deleted. The history is
// held for a step of about 30 ms at a time and left between steps, so a long
// backlog (a retention made much shorter) never holds up the station's saves
// and searches.
Result<std::int64_t> cleanup_old(LockedHistory& history, TimePoint now, std::int64_t retention_days);

// Deletes one clip's file, then its row. A file that is still there after
// the attempt (in use, no rights) keeps its row too: answers false.
Result<bool> remove_clip(HistoryDb& db, std::int64_t id, const std::string& file_path);

// Rows removed; the clip files stay.
Result<std::int64_t> clear_history(HistoryDb& db);

// [rows removed, clip files deleted]; files go first, then the rows.
Result<std::pair<std::int64_t, std::int64_t>> clear_history_and_files(HistoryDb& db);

}  // namespace velkor
