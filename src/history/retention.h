#pragma once
// Removing history: clips older than a number of days, or everything.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "history/history_db.h"
#include "platform/clock.h"

namespace velkor {

class LockedHistory;

// The local date ("%Y-%m-%d") `days` × 86 400 s before `now`; nothing when
// that instant cannot be represented (then nothing counts as old enough).
std::optional<std::string> retention_cutoff_date(TimePoint now, std::int64_t days);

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
