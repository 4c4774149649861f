#pragma once
// A station files its clips in the order it records them, so the newest
// rows by time are, nearly always, the rows with the highest ids. This
// search reads the rows that may match (the trigram index's candidates, the
// rows of the blocks that hold a short text's pieces, or every row) by id,
// highest first, keeps the 1000 newest matches, and stops
// as soon as the time index, or the times of the blocks of ids below
// (time_blocks.h), show that no row below the last one read is newer than
// the 1000th: the answer is then exactly the newest-first
// answer, whatever order the rows were filed in. Where rows were filed out
// of time order (an import, a clock put right) it gives up after a budget
// of matches read and the caller walks the time index.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "history/record.h"

namespace velkor {

class HistoryDb;

// `filter` has a text; `match` is the trigram index's query for it, or
// nothing to read every row; with `grams` (gram_blocks.h ready) only the
// blocks that hold them all are read. With `blocks` (time_blocks.h ready) the rows
// read are those of the ids that may hold the date range, and the check
// reads the blocks' times; without, `filter` has no dates and the check
// reads the time index. Nothing when the budget of matches ran out before
// the answer was certain.
Result<std::optional<std::vector<Record>>> search_in_filing_order(HistoryDb& db, const HistoryFilter& filter,
                                                                  const std::optional<std::string>& match,
                                                                  const std::vector<std::string>& grams,
                                                                  std::int64_t budget, bool blocks);

}  // namespace velkor
