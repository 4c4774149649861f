#pragma once
// Where the preparation of a large history stands, kept in the file itself
// (table `history_preparation`): for each piece built from the rows already
// there, the highest row id it has taken in (`done_to`) and the highest it
// has to take in (`until`: the newest row when the build began; rows filed
// later reach the piece through its triggers at once). A piece without a
// mark is complete, or not being built. A step commits its rows together
// with its mark, so a killed process leaves a consistent file and the next
// start goes on from the mark.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velkor {

class HistoryDb;

struct PreparationMark {
  std::int64_t done_to = 0;
  std::int64_t until = 0;
};

Status create_preparation_marks(HistoryDb& db);
Result<std::optional<PreparationMark>> read_preparation_mark(HistoryDb& db, std::string_view piece);
Status set_preparation_mark(HistoryDb& db, std::string_view piece, const PreparationMark& mark);
Status remove_preparation_mark(HistoryDb& db, std::string_view piece);
// Removes the piece's mark, if there is one (a piece dropped mid-build).
Status forget_preparation_mark(HistoryDb& db, std::string_view piece);
// The piece's table is there and holds every row: it has no mark.
Result<bool> filled_piece_ready(HistoryDb& db, std::string_view table, std::string_view piece);

// A condition, for a trigger of the piece, that holds when the row `id_sql`
// is the piece's already: taken in by a step, or filed after the build began.
std::string taken_in(std::string_view piece, std::string_view id_sql);

// Marks a new piece to be filled from every row there now: (0, newest id].
Status begin_filled_piece(HistoryDb& db, std::string_view piece);

// The newest row id, where a new build's mark ends.
Result<std::int64_t> newest_record_id(HistoryDb& db);

}  // namespace velkor
