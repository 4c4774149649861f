/*
 * Keeps one row per filed clip and moves it from 'waiting' to 'archived', 'given_up' or, after an
 * archived copy is deleted, 'pruned'. Triggers queue new records, while fill_archive_queue()
 * brings in older ones range by range. The copier takes a job from next_archive_job() and reports
 * the outcome through one of the mark functions. Separately from the state, on_server = 0 flags a
 * changed archive path that still has to be reported to the server.
 */
#include "history/queues/archive_queue.h"

#include "history/preparation/preparation_marks.h"
#include "history/queues/server_marks.h"
#include "history/sqlite_statement.h"

namespace velkor {
namespace {

// state: 'waiting', 'archived', 'pruned' (deleted by the archive's retention)
// or 'given_up'. on_server: 1 once the server holds the row's current
// archive path.
constexpr const char* kArchiveSchema[] = {
    "CREATE TABLE IF NOT EXISTS clip_archive ("
    "record_id INTEGER PRIMARY KEY, "
    "state TEXT NOT NULL DEFAULT 'waiting', "
    "archive_path TEXT, "
    "local_day TEXT NOT NULL, "
    "attempts INTEGER NOT NULL DEFAULT 0, "
    "next_try_at INTEGER NOT NULL DEFAULT 0, "
    "last_error TEXT NOT NULL DEFAULT '', "
    "on_server INTEGER NOT NULL DEFAULT 1)",
    "CREATE INDEX IF NOT EXISTS clip_archive_due ON clip_archive(state, next_try_at)",
    "CREATE INDEX IF NOT EXISTS clip_archive_unsent ON clip_archive(record_id) WHERE on_server = 0",
    "CREATE TRIGGER IF NOT EXISTS clip_archive_filed AFTER INSERT ON records "
    "BEGIN INSERT OR IGNORE INTO clip_archive (record_id, local_day) "
    "VALUES (NEW.id, substr(NEW.started_at, 1, 10)); END",
    // A row removed before its copy was made has nothing left to archive;
    // copies already made stay for the archive's own retention.
    ("CREATE TRIGGER IF NOT EXISTS clip_archive_removed AFTER DELETE ON records "
     "BEGIN DELETE FROM clip_archive WHERE record_id = OLD.id AND state = 'waiting'; END"),
};

Status create_archive_queue_in_transaction(HistoryDb& db) {
  // Has to be read before the schema runs: after CREATE TABLE IF NOT EXISTS a new queue and an old
  // one look alike.
  auto existed = table_exists(db, "clip_archive");
  if (!existed) return existed.failure();
  for (const char* sql : kArchiveSchema) {
    if (auto done = exec(db, sql); !done) return done;
  }
  // The rows already there are queued in steps (history_preparation).
  if (!*existed) return begin_filled_piece(db, kArchiveQueuePiece);
  // A queue that was already there keeps the mark it has, so an unfinished fill goes on instead of
  // starting again from id 0.
  return success();
}

}  // namespace

Status create_archive_queue_schema(HistoryDb& db) {
  // The table, its triggers and the fill mark are committed together. Were the table committed
  // without the mark, the next start would find it there and never queue the older rows. IMMEDIATE
  // takes the write lock before the existence check, so no other process can create the queue in
  // between.
  auto transaction = Transaction::begin(db, "BEGIN IMMEDIATE");
  if (!transaction) return transaction.failure();
  if (Status created = create_archive_queue_in_transaction(db); !created) return created;
  return transaction->commit();
}

// The range excludes its lower end, so steps of (0, 2000] and (2000, 4000] meet without overlap.
// OR IGNORE leaves an entry that is already queued with its state and attempts untouched.
Status fill_archive_queue(HistoryDb& db, std::int64_t after, std::int64_t up_to) {
  return exec(db,
              "INSERT OR IGNORE INTO clip_archive (record_id, local_day) "
              "SELECT id, substr(started_at, 1, 10) FROM records WHERE id > ?1 AND id <= ?2 ORDER BY id",
              after, up_to);
}

// The join passes over entries whose record is gone, since the source path is read from the
// record. A new entry has next_try_at 0 and is due at once; one put off until 1060 is not offered
// at 1059 but is at 1060. Among due entries the lowest id wins, whether or not it has failed
// before.
Result<std::optional<ArchiveJob>> next_archive_job(HistoryDb& db, std::int64_t now_s) {
  auto row = query_row<std::int64_t, std::string, std::string, std::string, std::int64_t>(
      db,
      "SELECT a.record_id, r.file_path, a.local_day, COALESCE(r.clip_sha256, ''), a.attempts\n"
      "FROM clip_archive a JOIN records r ON r.id = a.record_id\n"
      "WHERE a.state = 'waiting' AND a.next_try_at <= ?1 ORDER BY a.record_id LIMIT 1",
      now_s);
  if (!row) return row.failure();
  if (!*row) return std::optional<ArchiveJob>{};
  auto& [id, path, day, sha, attempts] = **row;
  return std::optional<ArchiveJob>(ArchiveJob{id, std::move(path), std::move(day), std::move(sha), attempts});
}

// Clearing on_server in the same statement as storing the path means a new path cannot be kept
// without also being listed as unsent.
Status mark_archived(HistoryDb& db, std::int64_t record_id, const std::string& archive_path) {
  return exec(db,
              "UPDATE clip_archive SET state = 'archived', archive_path = ?2, last_error = '', on_server = 0 "
              "WHERE record_id = ?1",
              record_id, archive_path);
}

// The state condition keeps a late failure report from changing an entry that has already left the
// queue. The caller works out the back-off; only the count and the next time are stored here.
Status mark_archive_retry(HistoryDb& db, std::int64_t record_id, const std::string& error, std::int64_t next_try_s) {
  return exec(db,
              "UPDATE clip_archive SET attempts = attempts + 1, last_error = ?2, next_try_at = ?3 "
              "WHERE record_id = ?1 AND state = 'waiting'",
              record_id, error, next_try_s);
}

// Takes the entry out of next_archive_job() for good: retry_archive_now() touches only waiting
// entries.
Status mark_archive_given_up(HistoryDb& db, std::int64_t record_id, const std::string& error) {
  return exec(db,
              "UPDATE clip_archive SET state = 'given_up', attempts = attempts + 1, last_error = ?2 "
              "WHERE record_id = ?1",
              record_id, error);
}

// Attempts and the last error are kept, so only the delay is lifted. Entries already due are left
// out to spare needless writes.
Status retry_archive_now(HistoryDb& db) {
  return exec(db, "UPDATE clip_archive SET next_try_at = 0 WHERE state = 'waiting' AND next_try_at > 0");
}

// Answers nothing for a clip that is still waiting, given up or pruned, as well as for an unknown
// id.
Result<std::optional<std::string>> archived_path_of(HistoryDb& db, std::int64_t record_id) {
  auto row = query_row<std::string>(
      db, "SELECT archive_path FROM clip_archive WHERE record_id = ?1 AND state = 'archived'", record_id);
  if (!row) return row.failure();
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>(std::get<0>(std::move(**row)));
}

// Days written as year-month-day sort as text in date order, and the comparison is strict:
// "2024-03-01" returns copies up to the last day of February. Records are not joined, so copies
// whose record was deleted are found too.
Result<std::vector<std::pair<std::int64_t, std::string>>> archived_before(HistoryDb& db, const std::string& day) {
  auto st = Statement::prepare(
      db, "SELECT record_id, archive_path FROM clip_archive WHERE state = 'archived' AND local_day < ?1");
  if (!st) return st.failure();
  if (auto b = st->bind(day); !b) return b.failure();
  std::vector<std::pair<std::int64_t, std::string>> out;
  Status read = each_row(*st, [&]() -> Status {
    auto row = st->columns<std::int64_t, std::string>();
    if (!row) return row.failure();
    out.emplace_back(std::get<0>(*row), std::move(std::get<1>(*row)));
    return success();
  });
  if (!read) return read.failure();
  return out;
}

// The entry is kept rather than deleted, so a later fill cannot queue the clip again. The NULL
// path with on_server = 0 leaves the removal itself to be reported to the server.
Status mark_archive_pruned(HistoryDb& db, std::int64_t record_id) {
  return exec(db, "UPDATE clip_archive SET state = 'pruned', archive_path = NULL, on_server = 0 WHERE record_id = ?1",
              record_id);
}

Result<std::vector<std::pair<std::int64_t, std::optional<std::string>>>> unsent_archive_paths(HistoryDb& db,
                                                                                              int limit) {
  return unsent_texts(db, "clip_archive", "archive_path", limit);
}

Status mark_archive_paths_sent(HistoryDb& db, const std::vector<std::int64_t>& record_ids) {
  return mark_sent_to_server(db, "clip_archive", record_ids);
}

// Counts only entries whose record still exists, so an unsent path left behind by a deleted record
// does not show here.
Result<std::int64_t> unsent_archive_path_count(HistoryDb& db) {
  return query_single_int(
      db, "SELECT COUNT(*) FROM clip_archive a JOIN records r ON r.id = a.record_id WHERE a.on_server = 0");
}

// Each comparison yields 1 or 0, so its sum is a count; over an empty table SUM gives NULL, which
// COALESCE turns into 0. Pruned entries are in none of the three figures.
Result<ArchiveCounts> archive_counts(HistoryDb& db) {
  auto row = query_row<std::int64_t, std::int64_t, std::int64_t, std::string>(
      db,
      "SELECT COALESCE(SUM(state = 'waiting'), 0), COALESCE(SUM(state = 'archived'), 0), "
      "COALESCE(SUM(state = 'given_up'), 0), "
      "COALESCE((SELECT last_error FROM clip_archive WHERE state = 'waiting' AND last_error <> '' "
      "ORDER BY record_id LIMIT 1), '')\n"
      "FROM clip_archive");
  if (!row) return row.failure();
  ArchiveCounts counts;
  if (*row) {
    auto& [waiting, archived, given_up, error] = **row;
    counts = ArchiveCounts{waiting, archived, given_up, std::move(error)};
  }
  return counts;
}

}  // namespace velkor
