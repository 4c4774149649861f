#pragma once
// The oldest and newest `started_at` of each block of 1024 row ids
// (table `records_time_blocks`), so that the search that reads rows by id
// can tell from a thousand small rows, instead of a walk of the time index,
// whether any row it has not read yet can be newer than its answer, and
// which ids can hold a date range at all.
// A block's times only ever widen: triggers take in every row filed or
// moved in time, in the same statement (an older version of the program
// keeps them right too), and a row removed leaves them as they were. So they
// are bounds of every row in the block, never the exact times: the search
// they guide reads a little more, never less.
#include <cstdint>
#include <string>

#include "base/result.h"

namespace velkor {

class HistoryDb;

inline constexpr const char* kTimeBlocksPiece = "time_blocks";

// The table and its triggers, in the caller's transaction; a history with
// rows and no blocks yet gets a mark (preparation_marks.h) for the steps
// that take its rows in.
Status begin_time_blocks(HistoryDb& db);
// Takes in the rows with ids in (after, up_to].
Status fill_time_blocks(HistoryDb& db, std::int64_t after, std::int64_t up_to);
// Every row is taken in: the blocks are ready for the search.
Status finish_time_blocks(HistoryDb& db);
// Drops the table, its triggers and its mark (a clearing makes them anew).
Status drop_time_blocks(HistoryDb& db);

// The blocks are there and hold every row.
Result<bool> has_time_blocks(HistoryDb& db);

// The ids whose rows may have a `started_at` text in [from, before): the
// first and last id of the blocks whose bounds meet it (an empty `from` or
// `before` leaves that side open). first > last when no block does.
struct IdSpan {
  std::int64_t first = 0;
  std::int64_t last = -1;
};
Result<IdSpan> ids_that_may_hold(HistoryDb& db, const std::string& from, const std::string& before);

// Whether a row with an id in [first, below) may have a `started_at` text
// after `after` and before `before` (empty: no upper bound). False means
// certainly none.
Result<bool> may_be_newer_below(HistoryDb& db, std::int64_t first, std::int64_t below, const std::string& after,
                                const std::string& before);

}  // namespace velkor
