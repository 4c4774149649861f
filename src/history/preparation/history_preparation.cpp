#include "history/preparation/history_preparation.h"

#include <limits>
#include <optional>

#include "history/history_db.h"
#include "history/preparation/preparation_marks.h"
#include "history/queues/archive_queue.h"
#include "history/queues/outbox.h"
#include "history/search/gram_blocks.h"
#include "history/search/order_index.h"
#include "history/search/time_blocks.h"
#include "history/sqlite_statement.h"
#include "history/stats/stats_counters.h"

namespace velkor {
namespace {

// Indexes that keep the newest-first walk and the statistics from sorting or
// re-reading the whole table: by time, and covering indexes for the by-day,
// by-packer and distinct-packer figures (and the disk check's recent days).
struct PreparedIndex {
  const char* name;
  const char* statement;
};
constexpr PreparedIndex kIndexes[] = {
    {"idx_started_at", "CREATE INDEX IF NOT EXISTS idx_started_at ON records(started_at)"},
    {"idx_local_day",
     "CREATE INDEX IF NOT EXISTS idx_local_day ON records(substr(started_at, 1, 10), duration_sec, file_size_mb)"},
    // clang-format off
    {"idx_packer", "CREATE INDEX IF NOT EXISTS idx_packer ON records(COALESCE(NULLIF(operator, ''), 'ไม่ระบุ'), operator, duration_sec, file_size_mb)"},
    // clang-format on
    {"idx_operator", "CREATE INDEX IF NOT EXISTS idx_operator ON records(operator)"},
};

// Up to this many rows a table is prepared when it is opened (well under a
// second); a larger one in the background.
constexpr std::int64_t kPreparedAtOnce = 20000;

// The pieces filled row range by row range, and what one row of each costs
// against making one index of the whole table (measured at a million rows:
// the trigram index about six times an index, the counts about two).
struct FilledPiece {
  const char* name;
  Status (*fill)(HistoryDb&, std::int64_t, std::int64_t);
  Status (*finish)(HistoryDb&);
  double weight;
};
constexpr FilledPiece kCounts{kStatsCountersPiece, fill_stats_counters, finish_stats_counters, 2.0};
constexpr FilledPiece kTrigram{kOrderIndexPiece, fill_order_index, finish_order_index, 6.0};
constexpr FilledPiece kTimeBlocks{kTimeBlocksPiece, fill_time_blocks, finish_time_blocks, 0.5};
constexpr FilledPiece kGramBlocks{kGramBlocksPiece, fill_gram_blocks, finish_gram_blocks, 3.0};
// The queues of a history that had rows before it had them.
Status finish_outbox(HistoryDb& db) { return remove_preparation_mark(db, kOutboxPiece); }
Status finish_archive_queue(HistoryDb& db) { return remove_preparation_mark(db, kArchiveQueuePiece); }
constexpr FilledPiece kOutbox{kOutboxPiece, fill_outbox, finish_outbox, 0.5};
constexpr FilledPiece kArchiveQueue{kArchiveQueuePiece, fill_archive_queue, finish_archive_queue, 0.5};

// The first index not yet made, if any.
Result<std::optional<const PreparedIndex*>> missing_index(HistoryDb& db, bool time_index_only) {
  for (const PreparedIndex& index : kIndexes) {
    auto exists = index_exists(db, index.name);
    if (!exists) return exists.failure();
    if (!*exists) return std::optional<const PreparedIndex*>(&index);
    if (time_index_only) break;
  }
  return std::optional<const PreparedIndex*>{};
}

// Takes up to `rows` rows into the piece; answers false when it has no mark.
Result<bool> fill_step(HistoryDb& db, const FilledPiece& piece, std::int64_t rows) {
  auto mark = read_preparation_mark(db, piece.name);
  if (!mark) return mark.failure();
  if (!*mark) return false;
  const std::int64_t up_to = (*mark)->until - (*mark)->done_to <= rows ? (*mark)->until : (*mark)->done_to + rows;
  if (up_to > (*mark)->done_to) {
    if (auto filled = piece.fill(db, (*mark)->done_to, up_to); !filled) return filled.failure();
  }
  if (up_to >= (*mark)->until) {
    if (auto finished = piece.finish(db); !finished) return finished.failure();
  } else if (auto marked = set_preparation_mark(db, piece.name, {up_to, (*mark)->until}); !marked) {
    return marked.failure();
  }
  return true;
}

// One step without a transaction of its own; answers true when it did
// something, false when nothing was left.
Result<bool> step_in_transaction(HistoryDb& db, std::int64_t rows) {
  // The dashboard's counts first, then the index the search walks by time
  // and the blocks' times, then the trigram index, then the statistics'
  // indexes, then the blocks' pieces (for the few texts the trigram index
  // cannot narrow).
  auto counted = fill_step(db, kCounts, rows);
  if (!counted || *counted) return counted;
  for (const FilledPiece* queue : {&kOutbox, &kArchiveQueue}) {
    auto queued = fill_step(db, *queue, rows);
    if (!queued || *queued) return queued;
  }
  auto time_index = missing_index(db, true);
  if (!time_index) return time_index.failure();
  if (*time_index) {
    if (auto made = exec(db, (**time_index)->statement); !made) return made.failure();
    return true;
  }
  auto blocks = fill_step(db, kTimeBlocks, rows);
  if (!blocks || *blocks) return blocks;
  auto indexed = fill_step(db, kTrigram, rows);
  if (!indexed || *indexed) return indexed;
  auto index = missing_index(db, false);
  if (!index) return index.failure();
  if (*index) {
    if (auto made = exec(db, (**index)->statement); !made) return made.failure();
    return true;
  }
  return fill_step(db, kGramBlocks, rows);
}

Status set_up_in_transaction(HistoryDb& db) {
  if (auto marks = create_preparation_marks(db); !marks) return marks;
  if (auto counts = begin_stats_counters(db); !counts) return counts;
  if (auto blocks = begin_time_blocks(db); !blocks) return blocks;
  if (auto grams = begin_gram_blocks(db); !grams) return grams;
  return begin_order_index(db);
}

}  // namespace

Status begin_history_preparation(HistoryDb& db) {
  {
    auto transaction = Transaction::begin(db, "BEGIN IMMEDIATE");
    if (!transaction) return transaction.failure();
    if (Status set_up = set_up_in_transaction(db); !set_up) return set_up;
    if (auto done = transaction->commit(); !done) return done;
  }
  auto small = query_single_int(db, "SELECT COUNT(*) FROM (SELECT 1 FROM records LIMIT ?1)", kPreparedAtOnce + 1);
  if (!small) return small.failure();
  if (*small > kPreparedAtOnce) return success();
  for (;;) {
    auto step = prepare_history_step(db, std::numeric_limits<std::int64_t>::max());
    if (!step) return step.failure();
    if (*step) return success();
  }
}

Result<bool> prepare_history_step(HistoryDb& db, std::int64_t rows) {
  auto transaction = Transaction::begin(db, "BEGIN IMMEDIATE");
  if (!transaction) return transaction.failure();
  auto did = step_in_transaction(db, rows);
  if (!did) return did.failure();
  if (auto done = transaction->commit(); !done) return done.failure();
  if (!*did) return true;
  auto left = history_preparation_left(db);
  if (!left) return left.failure();
  return *left <= 0.0;
}

Status complete_history_preparation(HistoryDb& db) {
  if (Status set_up = set_up_in_transaction(db); !set_up) return set_up;
  for (;;) {
    auto did = step_in_transaction(db, std::numeric_limits<std::int64_t>::max());
    if (!did) return did.failure();
    if (!*did) return success();
  }
}

Status abandon_history_preparation(HistoryDb& db) {
  if (auto dropped = drop_stats_counters_build(db); !dropped) return dropped;
  return drop_order_index_build(db);
}

Result<double> history_preparation_left(HistoryDb& db) {
  double left = 0.0;
  for (const FilledPiece* piece : {&kCounts, &kTrigram, &kOutbox, &kArchiveQueue, &kTimeBlocks, &kGramBlocks}) {
    auto mark = read_preparation_mark(db, piece->name);
    if (!mark) return mark.failure();
    if (!*mark) continue;
    const double span = static_cast<double>((*mark)->until);
    left += piece->weight * (span > 0 ? 1.0 - static_cast<double>((*mark)->done_to) / span : 1.0);
  }
  for (const PreparedIndex& index : kIndexes) {
    auto exists = index_exists(db, index.name);
    if (!exists) return exists.failure();
    if (!*exists) left += 1.0;
  }
  return left;
}

}  // namespace velkor
