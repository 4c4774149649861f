/*
 * Keeps a summary table of the oldest and newest `started_at` per block of ids, and answers from
 * it which ids are worth reading. begin_time_blocks makes the table and its triggers,
 * fill_time_blocks then merges in the rows already there range by range, and finish_time_blocks
 * removes the mark. Triggers and fill share one upsert that can only widen a block, so taking in
 * the same row twice, or in either order, gives the same bounds.
 */
#include "history/search/time_blocks.h"

#include <string_view>

#include "base/concat.h"
#include "history/history_db.h"
#include "history/preparation/preparation_marks.h"
#include "history/sqlite_statement.h"

namespace velkor {
namespace {

// A block is the ids that share all but their lowest ten bits.
constexpr const char* kCreateBlocksTable =
    "CREATE TABLE IF NOT EXISTS records_time_blocks (block INTEGER PRIMARY KEY, oldest TEXT NOT NULL, "
    "newest TEXT NOT NULL)";
// A row's time widens its block's bounds.
constexpr std::string_view kWidenBlock =
    " ON CONFLICT (block) DO UPDATE SET oldest = min(oldest, excluded.oldest), newest = max(newest, excluded.newest)";

// Ids 1024 to 2047 all give block 1. A block cut by two fill ranges gets its row from the first
// and is widened by the second.
constexpr std::string_view kTakeInRows =
    "INSERT INTO records_time_blocks (block, oldest, newest) "
    "SELECT id >> 10, min(started_at), max(started_at) FROM records WHERE id > ?1 AND id <= ?2 GROUP BY id >> 10";

constexpr std::string_view kTakeInNewRow =
    " ON records BEGIN INSERT INTO records_time_blocks (block, oldest, newest) "
    "VALUES (NEW.id >> 10, NEW.started_at, NEW.started_at)";

std::string widening_trigger(std::string_view name, std::string_view event) {
  return concat({"CREATE TRIGGER IF NOT EXISTS ", name, " ", event, kTakeInNewRow, kWidenBlock, "; END"});
}

Result<bool> blocks_table_exists(HistoryDb& db) { return table_exists(db, "records_time_blocks"); }

}  // namespace

Status begin_time_blocks(HistoryDb& db) {
  auto present = blocks_table_exists(db);
  if (!present) return present.failure();
  if (*present) return success();  // complete, or being filled under its mark
  if (auto made = exec(db, kCreateBlocksTable); !made) return made;
  // The triggers must exist before the first fill step, or a row filed between two steps with an
  // id already passed would be missed.
  for (const std::string& made_trigger :
       {widening_trigger("records_time_blocks_filed", "AFTER INSERT"),
        widening_trigger("records_time_blocks_moved", "AFTER UPDATE OF id, started_at")}) {
    if (auto made = exec(db, made_trigger); !made) return made;
  }
  return begin_filled_piece(db, kTimeBlocksPiece);
}

Status fill_time_blocks(HistoryDb& db, std::int64_t after, std::int64_t up_to) {
  return exec(db, concat({kTakeInRows, kWidenBlock}), after, up_to);
}

Status finish_time_blocks(HistoryDb& db) { return remove_preparation_mark(db, kTimeBlocksPiece); }

Status drop_time_blocks(HistoryDb& db) {
  // The triggers belong to `records`, so dropping the blocks table would not remove them, and the
  // next insert into `records` would fail on the missing table.
  for (const char* sql :
       {"DROP TRIGGER IF EXISTS records_time_blocks_filed", "DROP TRIGGER IF EXISTS records_time_blocks_moved",
        "DROP TABLE IF EXISTS records_time_blocks"}) {
    if (auto done = exec(db, sql); !done) return done;
  }
  return forget_preparation_mark(db, kTimeBlocksPiece);
}

Result<bool> has_time_blocks(HistoryDb& db) { return filled_piece_ready(db, "records_time_blocks", kTimeBlocksPiece); }

Result<IdSpan> ids_that_may_hold(HistoryDb& db, const std::string& from, const std::string& before) {
  // Blocks 2 to 5 give ids 2048 to 6143, including any blocks between them that do not match.
  // Without the HAVING, no match would still answer one row of NULLs, which the integer columns
  // refuse as an error.
  auto span = query_row<std::int64_t, std::int64_t>(
      db,
      "SELECT min(block) << 10, (max(block) << 10) + 1023 FROM records_time_blocks "
      "WHERE (?1 = '' OR newest >= ?1) AND (?2 = '' OR oldest < ?2) HAVING count(*) > 0",
      from, before);
  if (!span) return span.failure();
  if (!*span) return IdSpan{};
  return IdSpan{std::get<0>(**span), std::get<1>(**span)};
}

// With `first` 100 and `below` 2500, rows 2048 to 2499 are read singly and blocks 0 and 1 are
// judged by their bounds. Block 2's bounds would also count rows from 2500 up, and block 0's do
// count ids under 100, which can only turn the answer to true.
Result<bool> may_be_newer_below(HistoryDb& db, std::int64_t first, std::int64_t below, const std::string& after,
                                const std::string& before) {
  // The rows of `below`'s own block one by one, the blocks under it by
  // their bounds.
  auto any = query_single_int(db,
                              "SELECT EXISTS (SELECT 1 FROM records WHERE id >= max(?1, (?2 >> 10) << 10) AND id < ?2 "
                              "AND started_at > ?3 AND (?4 = '' OR started_at < ?4)) "
                              "OR EXISTS (SELECT 1 FROM records_time_blocks WHERE block >= (?1 >> 10) "
                              "AND block < (?2 >> 10) AND newest > ?3 AND (?4 = '' OR oldest < ?4))",
                              first, below, after, before);
  if (!any) return any.failure();
  return *any != 0;
}

}  // namespace velkor
