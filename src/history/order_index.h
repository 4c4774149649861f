#pragma once
// A trigram index of `records.order_no` (SQLite's FTS5 trigram tokenizer)
// that the search takes its candidates from before it applies the exact LIKE
// to them. Triggers keep it in step with the table, in the same statement as
// each change, so an older version of the program that inserts or deletes
// rows keeps it right too.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velkor {

class HistoryDb;

// Creates the index and its triggers and fills it from the rows already
// there. A SQLite without FTS5 or its trigram tokenizer leaves the history
// without the index; the search then reads the whole table as it always did.
Status create_order_index(HistoryDb& db);

Result<bool> has_order_index(HistoryDb& db);

// Empties the index at once (made anew), for a clearing of the whole table in
// the caller's transaction: the triggers then have nothing to remove row by row.
Status empty_order_index(HistoryDb& db);

// An FTS5 query that every order number matched by LIKE '%' || query || '%'
// also matches: each run of three or more characters between the wildcards
// % and _, as a quoted phrase, all of them required (the index folds case
// at least as far as LIKE does). Nothing when no run is that long, or the
// text is not UTF-8: the index cannot narrow such a search.
std::optional<std::string> order_index_match(std::string_view query);

}  // namespace velkor
