#pragma once
// The local side of the shared history: every row filed in `records` and
// every row removed from it is queued in `shared_outbox` by triggers, in the
// same statement (so the same transaction) as the change itself. The pusher
// sends the queue to the server in order and only then drops it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "history/history_db.h"

namespace velkor {

inline constexpr const char* kOutboxPiece = "outbox";
// Queues the rows with ids in (after, up_to], for a history that had rows
// before it had the queue.
Status fill_outbox(HistoryDb& db, std::int64_t after, std::int64_t up_to);

// Creates the queue, its triggers and this history's station id; a history
// that had no queue yet queues its existing rows once.
Status create_outbox_schema(HistoryDb& db);

// The id that, with a row's local id, names the row on the server. Made once
// per history file (local ids are never reused within a file).
Result<std::string> history_station_id(HistoryDb& db);

// A row as the server keeps it: the record and the two dates that SQLite's
// own functions give for it, so the server's filters match the local ones.
struct PushedRow {
  Record record;
  std::optional<std::string> utc_date;  // date(started_at); none when unreadable
  std::string local_day;                // substr(started_at, 1, 10)
  std::string clip_sha256;              // empty: none stored
  bool recovered = false;
  std::optional<std::string> archive_path;  // once copied into the archive folder
};

// The oldest queued entries of one kind, in order.
struct OutboxBatch {
  std::int64_t last_seq = 0;  // 0: the queue is empty
  bool removals = false;
  std::vector<PushedRow> rows;            // removals false: rows still in `records`
  std::vector<std::int64_t> removed_ids;  // removals true
};
Result<OutboxBatch> read_outbox_batch(HistoryDb& db, int limit);

// Drops every entry up to and including `last_seq`.
Status drop_outbox_through(HistoryDb& db, std::int64_t last_seq);

Result<std::int64_t> outbox_length(HistoryDb& db);

}  // namespace velkor
