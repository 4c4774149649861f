#pragma once
// Which single characters and pairs of characters the order numbers of each
// block of 1024 row ids hold (table `records_gram_blocks`, letters folded
// as LIKE folds them), for the searches the trigram index cannot narrow:
// a text without a run of three characters between its wildcards, such as
// "s_-1%9", can only match rows whose order number holds each of its pieces
// ("s", "-1", "9"), so only the blocks that hold them all are read.
// Like the blocks' times (time_blocks.h), the pieces only ever grow:
// triggers take in every row filed or given a new order number in the same
// statement (an older version of the program keeps them right too), and a
// row removed leaves them as they were; a block may be read for nothing,
// never skipped wrongly.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "history/search/time_blocks.h"

namespace velkor {

class HistoryDb;

inline constexpr const char* kGramBlocksPiece = "gram_blocks";

// The table and its triggers, in the caller's transaction; a history with
// rows gets a mark (preparation_marks.h) for the steps that take them in.
Status begin_gram_blocks(HistoryDb& db);
// Takes in the rows with ids in (after, up_to].
Status fill_gram_blocks(HistoryDb& db, std::int64_t after, std::int64_t up_to);
Status finish_gram_blocks(HistoryDb& db);
// Drops the table, its triggers and its mark (a clearing makes them anew).
Status drop_gram_blocks(HistoryDb& db);
// The blocks are there and hold every row.
Result<bool> has_gram_blocks(HistoryDb& db);

// The pieces every order number that matches LIKE '%query%' holds: the
// pairs of ASCII characters next to each other between wildcards (% and _),
// letters in lower case, and the ASCII characters that are in no pair. Only
// ASCII, where LIKE and the pieces agree byte for byte on what a character
// is and which letters fold. Empty when the text has none.
std::vector<std::string> like_pattern_grams(std::string_view query);

// The spans of ids, highest first, of the blocks that hold every one of
// `grams` (not empty) and lie within `within`; consecutive blocks make one
// span.
Result<std::vector<IdSpan>> blocks_holding(HistoryDb& db, const std::vector<std::string>& grams, const IdSpan& within);

}  // namespace velkor
