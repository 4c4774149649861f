#pragma once
// The dashboard's figures kept as they change: rows, seconds and megabytes
// per local day, per packer name, per local day and hour and per local day
// and packer name, updated by triggers in the same
// statement (so the same transaction) as every insert, delete or change of
// a row in `records`, whichever version of the program makes it. Reading
// them costs the same at ten rows and at a million.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace velkor {

class HistoryDb;

inline constexpr const char* kStatsCountersPiece = "counts";

// A history without the counts (or whose counts lost step with the table)
// gets them made empty under names of their own, with triggers that keep
// the rows they hold already counted, and a mark (preparation_marks.h);
// steps then count the rows range by range and the last puts the tables in
// place. In the caller's transaction.
Status begin_stats_counters(HistoryDb& db);
// Counts the rows with ids in (after, up_to].
Status fill_stats_counters(HistoryDb& db, std::int64_t after, std::int64_t up_to);
Status finish_stats_counters(HistoryDb& db);
// Drops unfinished counts, their triggers and their mark.
Status drop_stats_counters_build(HistoryDb& db);
// The finished counts are there: the dashboard may read them.
Result<bool> stats_counters_ready(HistoryDb& db);

// Empties the counts at once, for a clearing of the whole table in the
// caller's transaction.
Status empty_stats_counters(HistoryDb& db);

// One group's figures. Sizes are summed as whole millionths of a megabyte,
// so that adding and removing rows leaves no rounding behind.
struct CountedGroup {
  std::string key;  // the local day, or the packer's name as stored
  std::int64_t records = 0;
  std::int64_t duration_sec = 0;
  std::int64_t size_micro_mb = 0;
};

// Every packer name with rows, in no particular order.
Result<std::vector<CountedGroup>> counted_packers(HistoryDb& db);
// The `limit` most recent local days with rows, newest first.
Result<std::vector<CountedGroup>> counted_recent_days(HistoryDb& db, int limit);
// Rows whose local day is `day`.
Result<std::int64_t> counted_day_records(HistoryDb& db, const std::string& day);
// The local days from `first` to `last` (both included) that have rows,
// oldest first.
Result<std::vector<CountedGroup>> counted_days_between(HistoryDb& db, const std::string& first,
                                                       const std::string& last);
// The hours ("00" to "23") of the local day `day` that have rows, earliest first.
Result<std::vector<CountedGroup>> counted_hours(HistoryDb& db, const std::string& day);
// Each packer name as stored with rows on the local days from `first` to
// `last` (both included), in no particular order.
Result<std::vector<CountedGroup>> counted_packers_between(HistoryDb& db, const std::string& first,
                                                          const std::string& last);

}  // namespace velkor
