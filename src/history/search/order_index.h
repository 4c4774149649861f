#pragma once
// A trigram index of `records.order_no` (SQLite's FTS5 trigram tokenizer)
// that the search takes its candidates from before it applies the exact LIKE
// to them. Triggers keep it in step with the table, in the same statement as
// each change, so an older version of the program that inserts or deletes
// rows keeps it right too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velkor {

class HistoryDb;

inline constexpr const char* kOrderIndexPiece = "order_trigram";

// A history without the index gets it made empty under a name of its own
// (so that a program that knows only the finished index never reads it half
// filled), with triggers that keep the rows it holds already in step, and a
// mark (preparation_marks.h); steps then fill it row range by row range and
// the last puts it in place. In the caller's transaction. A SQLite without
// FTS5 or its trigram tokenizer leaves the history without the index; the
// search then reads the whole table as it always did.
Status begin_order_index(HistoryDb& db);
// Takes in the rows with ids in (after, up_to].
Status fill_order_index(HistoryDb& db, std::int64_t after, std::int64_t up_to);
// The filled index put in place under its own name, with its own triggers.
Status finish_order_index(HistoryDb& db);
// Drops an unfinished index, its triggers and its mark.
Status drop_order_index_build(HistoryDb& db);

// The finished index is there.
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

// A narrower query of the index for the same text, for the search to take
// its candidates from. A phrase makes FTS5 read the whole list of rows of
// each of its trigrams, and a trigram most order numbers share ("SO-")
// holds hundreds of thousands; yet every row that holds a run holds each of
// its trigrams. So the trigrams are counted in the index, each up to
// `common`, and the (at most three) fewest that fewer rows than that hold
// are required instead. When every trigram is that common, or the text is
// long enough that only some are counted and all of those are common,
// order_index_match's phrases. Nothing where order_index_match gives
// nothing. Needs the finished index.
Result<std::optional<std::string>> narrow_order_index_match(HistoryDb& db, std::string_view query, std::int64_t common);

}  // namespace velkor
