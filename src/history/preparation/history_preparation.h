#pragma once
// A history that lacks what keeps it quick (the trigram index, the kept
// counts, the indexes by time and for the statistics) gets them built from
// its rows in short steps, so that opening a large file written by an older
// version never holds up the station. Until a piece is complete, the search
// and the dashboard answer through the plain statements, with the same
// answers. A small table is prepared at once, when it is opened.
#include <cstdint>

#include "base/result.h"

namespace velkor {

class HistoryDb;

// Sets up the build of whatever is missing, or goes on with one a previous
// process left unfinished; completes it at once when the table is small.
// Runs when the history is opened.
Status begin_history_preparation(HistoryDb& db);

// One step in its own transaction: up to `rows` rows taken into a piece, or
// one index made. Answers true when nothing is left to prepare.
Result<bool> prepare_history_step(HistoryDb& db, std::int64_t rows);

// Completes the preparation within the caller's transaction (a history that
// was just emptied).
Status complete_history_preparation(HistoryDb& db);

// Drops every unfinished piece, for a clearing of the whole table in the
// caller's transaction.
Status abandon_history_preparation(HistoryDb& db);

// What is left, weighed by the work each piece takes: 0 when complete.
Result<double> history_preparation_left(HistoryDb& db);

}  // namespace velkor
