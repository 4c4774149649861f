/*
 * Keeps the queue that carries local history changes to the shared server. Triggers on `records`
 * append an entry to `shared_outbox` for each insert and delete, so code that files or removes
 * rows needs no call here. read_outbox_batch then turns the head of the queue into a batch of one
 * kind, and drop_outbox_through deletes it by its last `seq`. Reading changes nothing, so a batch
 * that is not dropped is read again. Creating the schema must come first, as it also makes the
 * station id and the table of refused rows.
 */
#include "history/queues/outbox.h"

#include "history/preparation/preparation_marks.h"
#include "history/queues/unpushed_rows.h"
#include "history/record_row.h"
#include "history/sqlite_statement.h"

namespace velkor {
namespace {

// Each statement can run again on a history that already has it. The station id, 16 random bytes
// as 32 lowercase hex digits, is inserted just when its table is empty, so it stays the same
// afterwards.
constexpr const char* kOutboxSchema[] = {
    "CREATE TABLE IF NOT EXISTS shared_outbox ("
    "seq INTEGER PRIMARY KEY AUTOINCREMENT, "
    "record_id INTEGER NOT NULL, "
    "removed INTEGER NOT NULL DEFAULT 0)",
    "CREATE TRIGGER IF NOT EXISTS shared_outbox_filed AFTER INSERT ON records "
    "BEGIN INSERT INTO shared_outbox (record_id) VALUES (NEW.id); END",
    "CREATE TRIGGER IF NOT EXISTS shared_outbox_removed AFTER DELETE ON records "
    "BEGIN INSERT INTO shared_outbox (record_id, removed) VALUES (OLD.id, 1); END",
    "CREATE TABLE IF NOT EXISTS shared_station (station_id TEXT NOT NULL)",
    "INSERT INTO shared_station (station_id) SELECT lower(hex(randomblob(16))) "
    "WHERE NOT EXISTS (SELECT 1 FROM shared_station)",
    kUnpushedRowsTable,
};

Status create_outbox_in_transaction(HistoryDb& db) {
  // Must be asked before the loop: once CREATE TABLE has run, the table exists either way, and
  // rows filed before the triggers would never be queued.
  auto existed = table_exists(db, "shared_outbox");
  if (!existed) return existed.failure();
  for (const char* sql : kOutboxSchema) {
    if (auto done = exec(db, sql); !done) return done;
  }
  // The rows already there are queued in steps (history_preparation).
  if (!*existed) return begin_filled_piece(db, kOutboxPiece);
  return success();
}

}  // namespace

Status create_outbox_schema(HistoryDb& db) {
  auto transaction = Transaction::begin(db, "BEGIN IMMEDIATE");
  if (!transaction) return transaction.failure();
  if (Status created = create_outbox_in_transaction(db); !created) return created;
  return transaction->commit();
}

// The open lower end lets steps join without overlap: (0, 500] then (500, 1000] queues row 500
// once. ORDER BY makes `seq` follow the ids.
Status fill_outbox(HistoryDb& db, std::int64_t after, std::int64_t up_to) {
  return exec(db, "INSERT INTO shared_outbox (record_id) SELECT id FROM records WHERE id > ?1 AND id <= ?2 ORDER BY id",
              after, up_to);
}

Result<std::string> history_station_id(HistoryDb& db) {
  auto row = query_row<std::string>(db, "SELECT station_id FROM shared_station LIMIT 1");
  if (!row) return row.failure();
  if (!*row) return fail("this history has no station id");
  return std::get<0>(std::move(**row));
}

// `limit` counts queue entries, not rows returned. Entries skipped below still move `last_seq`, so
// a batch may have no rows and yet need dropping; test `last_seq`, not `rows`, for an empty queue.
Result<OutboxBatch> read_outbox_batch(HistoryDb& db, int limit) {
  auto st = Statement::prepare(db,
                               "SELECT o.seq, o.record_id, o.removed, r.id, r.order_no, r.file_path, r.started_at, "
                               "r.duration_sec, r.file_size_mb, r.scan_method, r.operator, r.cut_short, "
                               "r.bad_picture_sec, date(r.started_at), "
                               "substr(r.started_at, 1, 10), COALESCE(r.clip_sha256, ''), r.recovered, "
                               "a.archive_path\n"
                               "FROM shared_outbox o LEFT JOIN records r ON r.id = o.record_id AND o.removed = 0\n"
                               "LEFT JOIN clip_archive a ON a.record_id = r.id AND a.state = 'archived'\n"
                               "ORDER BY o.seq LIMIT ?1");
  if (!st) return st.failure();
  if (auto b = st->bind(limit); !b) return b.failure();
  OutboxBatch batch;
  for (;;) {
    auto more = st->step();
    if (!more) return more.failure();
    if (!*more) break;
    auto head = st->columns<std::int64_t, std::int64_t, std::int64_t>();
    if (!head) return head.failure();
    const auto [seq, record_id, removed] = *head;
    const bool is_removal = removed != 0;
    if (batch.last_seq == 0) batch.removals = is_removal;
    // `last_seq` has not moved to this entry yet. With 4 and 5 filed and 6 removed, the batch ends
    // at 5 and 6 heads the next one.
    if (is_removal != batch.removals) break;  // the batch is one kind; the next pass takes the rest
    batch.last_seq = seq;
    if (is_removal) {
      batch.removed_ids.push_back(record_id);
      continue;
    }
    // Column 3 is r.id, NULL when the join found no record. The removal has its own entry further
    // on.
    if (!st->column_int(3)) continue;  // filed and removed again before it was sent: nothing to send
    auto record = read_record_row(*st, 3);
    auto utc_date = st->column_text(13);
    auto local_day = st->column_text(14);
    if (!record) return record.failure();
    if (!local_day) return local_day.failure();
    PushedRow row;
    row.record = std::move(*record);
    // date() gives NULL for a time it can't read, which is no reason to fail the batch. The two
    // dates can differ: 2024-05-01T00:30:00+07:00 has the UTC date 2024-04-30 and the local day
    // 2024-05-01.
    if (utc_date) row.utc_date = std::move(*utc_date);
    row.local_day = std::move(*local_day);
    if (auto sha = st->column_text(15)) row.clip_sha256 = std::move(*sha);
    if (auto recovered = st->column_int(16)) row.recovered = *recovered != 0;
    if (auto archived = st->column_text(17)) row.archive_path = std::move(*archived);
    batch.rows.push_back(std::move(row));
  }
  return batch;
}

// AUTOINCREMENT gives later entries higher numbers, so changes queued while a batch was being sent
// survive this.
Status drop_outbox_through(HistoryDb& db, std::int64_t last_seq) {
  return exec(db, "DELETE FROM shared_outbox WHERE seq <= ?1", last_seq);
}

Result<std::int64_t> outbox_length(HistoryDb& db) { return query_single_int(db, "SELECT COUNT(*) FROM shared_outbox"); }

}  // namespace velkor
