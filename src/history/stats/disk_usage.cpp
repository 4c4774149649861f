/*
 * Answers two questions about disk space from `records`: how much recent clips took, as one row of
 * sums, and which clips are oldest, as a bounded list. Both only read; nothing is deleted here.
 */
#include "history/stats/disk_usage.h"

#include "history/sqlite_statement.h"

namespace velkor {

// Clips without a positive duration count only in the first sum: 100 MB over 50 s and 20 MB with 0
// s give 120, 100 and 50. The two timed figures thus cover the same clips and can be divided into
// a rate.
Result<RecentUsage> recent_usage(HistoryDb& db, const std::string& first_day) {
  // substr(…) is what the by-day index covers, so this reads only the index.
  auto row =
      query_row<double, double, std::int64_t>(db,
                                              "SELECT COALESCE(SUM(file_size_mb), 0), "
                                              "COALESCE(SUM(CASE WHEN duration_sec > 0 THEN file_size_mb END), 0), "
                                              "COALESCE(SUM(CASE WHEN duration_sec > 0 THEN duration_sec END), 0) "
                                              "FROM records WHERE substr(started_at, 1, 10) >= ?1",
                                              first_day);
  if (!row) return row.failure();
  if (!*row) return RecentUsage{};
  const auto& [megabytes, timed_megabytes, timed_seconds] = **row;
  return RecentUsage{megabytes, timed_megabytes, timed_seconds};
}

// In SQLite date() gives NULL for text it cannot read, and a comparison with NULL selects nothing,
// so an unreadable cutoff gives an empty list. The id settles the order of clips with equal start
// times.
Result<std::vector<FiledClip>> oldest_clips_before(HistoryDb& db, const std::string& cutoff_day, int limit) {
  auto st = Statement::prepare(db,
                               "SELECT id, file_path FROM records WHERE date(started_at) < date(?1) "
                               "ORDER BY started_at, id LIMIT ?2");
  if (!st) return st.failure();
  if (auto b = st->bind(cutoff_day, std::int64_t{limit}); !b) return b.failure();
  std::vector<FiledClip> clips;
  Status read = each_row(*st, [&]() -> Status {
    auto row = st->columns<std::int64_t, std::string>();
    if (!row) return row.failure();
    auto& [id, path] = *row;
    clips.push_back(FiledClip{id, std::move(path)});
    return success();
  });
  if (!read) return read.failure();
  return clips;
}

}  // namespace velkor
