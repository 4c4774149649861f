/*
 * Holds the time-stamp queue of filed clips and moves each one through its states. A trigger adds
 * a clip as 'waiting'; next_timestamp_job hands out a due one, and the caller reports the outcome
 * with mark_stamped or mark_timestamp_retry. set_aside_unstamped takes clips out of the queue as
 * 'not_set'. The updates that change a state or a retry time all test for 'waiting', so a finished
 * clip is not altered by a late answer. Stamped times then pass to the shared server through the
 * `on_server` flag.
 */
#include "history/queues/timestamp_queue.h"

#include "history/queues/server_marks.h"
#include "history/sqlite_statement.h"

namespace velkor {
namespace {

// state: 'waiting', 'stamped' or 'not_set' (filed while no authority was
// set). on_server: 1 once the shared server holds the token's time.
constexpr const char* kTimestampSchema[] = {
    "CREATE TABLE IF NOT EXISTS clip_timestamps ("
    "record_id INTEGER PRIMARY KEY, "
    "sha256 TEXT NOT NULL, "
    "state TEXT NOT NULL DEFAULT 'waiting', "
    "attempts INTEGER NOT NULL DEFAULT 0, "
    "next_try_at INTEGER NOT NULL DEFAULT 0, "
    "last_error TEXT NOT NULL DEFAULT '', "
    "authority TEXT, "
    "authority_url TEXT, "
    "token BLOB, "
    "chain_pem TEXT, "
    "stamped_at TEXT, "
    "stamped_unix INTEGER, "
    "station_at TEXT, "
    "clock_offset_sec INTEGER, "
    "on_server INTEGER NOT NULL DEFAULT 1)",
    "CREATE INDEX IF NOT EXISTS clip_timestamps_due ON clip_timestamps(state, next_try_at)",
    "CREATE INDEX IF NOT EXISTS clip_timestamps_unsent ON clip_timestamps(record_id) WHERE on_server = 0",
    // The Record screen asks for the newest token every few seconds: no
    // scan of a year of stamps under the history lock for it.
    "CREATE INDEX IF NOT EXISTS clip_timestamps_newest ON clip_timestamps(state, stamped_unix, record_id)",
    ("CREATE TRIGGER IF NOT EXISTS clip_timestamp_filed AFTER INSERT ON records WHEN NEW.clip_sha256 IS NOT NULL "
     "BEGIN INSERT OR IGNORE INTO clip_timestamps (record_id, sha256) VALUES (NEW.id, NEW.clip_sha256); END"),
    ("CREATE TRIGGER IF NOT EXISTS clip_timestamp_removed AFTER DELETE ON records "
     "BEGIN DELETE FROM clip_timestamps WHERE record_id = OLD.id; END"),
};

}  // namespace

// The table comes first in the list because the indexes and triggers name it. Everything is
// committed together, so no clip can be filed against half a schema.
Status create_timestamp_queue_schema(HistoryDb& db) {
  auto transaction = Transaction::begin(db, "BEGIN IMMEDIATE");
  if (!transaction) return transaction.failure();
  for (const char* sql : kTimestampSchema) {
    if (auto done = exec(db, sql); !done) return done;
  }
  return transaction->commit();
}

// Reading a job does not claim it: until its outcome is recorded, the same clip is returned again.
// The lowest record id wins among those due, not the earliest due time. If clip 7 is due at 1060
// and clip 8 at 0, a call at 1000 gives 8; if both still wait at 1060, it gives 7.
Result<std::optional<TimestampJob>> next_timestamp_job(HistoryDb& db, std::int64_t now_s) {
  auto row = query_row<std::int64_t, std::string, std::int64_t>(
      db,
      "SELECT record_id, sha256, attempts FROM clip_timestamps\n"
      "WHERE state = 'waiting' AND next_try_at <= ?1 ORDER BY record_id LIMIT 1",
      now_s);
  if (!row) return row.failure();
  if (!*row) return std::optional<TimestampJob>{};
  auto& [id, sha, attempts] = **row;
  return std::optional<TimestampJob>(TimestampJob{id, std::move(sha), attempts});
}

// Sets `on_server` to 0, which puts the new time in line for the server; until then the column's
// default of 1 keeps a waiting clip out of that list. `attempts` counts the successful try as
// well, so a stamp after two retries leaves 3. If the clip was removed or set aside meanwhile, no
// row matches and nothing is stored.
Status mark_stamped(HistoryDb& db, std::int64_t record_id, const ClipStamp& s) {
  auto st =
      Statement::prepare(db,
                         "UPDATE clip_timestamps SET state = 'stamped', last_error = '', attempts = attempts + 1, "
                         "authority = ?2, authority_url = ?3, token = ?4, chain_pem = ?5, stamped_at = ?6, "
                         "stamped_unix = ?7, station_at = ?8, clock_offset_sec = ?9, on_server = 0\n"
                         "WHERE record_id = ?1 AND state = 'waiting'");
  if (!st) return st.failure();
  // Fills ?1 to ?3 in order. The remaining parameters are bound by number, which must match the
  // SQL: 4 is the blob, 5, 6 and 8 are texts, 7 and 9 integers.
  if (auto b = st->bind(record_id, s.authority, s.authority_url); !b) return b;
  if (auto b = st->bind_blob(4, s.token); !b) return b;
  for (const auto& [index, text] : {std::pair{5, &s.chain_pem}, {6, &s.stamped_at}, {8, &s.station_at}}) {
    if (auto b = st->bind_text(index, *text); !b) return b;
  }
  if (auto b = st->bind_int(7, s.stamped_unix); !b) return b;
  if (auto b = st->bind_int(9, s.clock_offset_sec); !b) return b;
  return st->exec();
}

// The back-off is the caller's: `next_try_s` is stored as given, in the same Unix seconds that
// next_timestamp_job compares. Each failure replaces the previous error text.
Status mark_timestamp_retry(HistoryDb& db, std::int64_t record_id, const std::string& error, std::int64_t next_try_s) {
  return exec(db,
              "UPDATE clip_timestamps SET attempts = attempts + 1, last_error = ?2, next_try_at = ?3 "
              "WHERE record_id = ?1 AND state = 'waiting'",
              record_id, error, next_try_s);
}

// Clips in every state count, not just waiting ones. MAX over an empty table is NULL, hence the
// COALESCE to 0.
Result<std::int64_t> newest_queued_clip(HistoryDb& db) {
  return query_single_int(db, "SELECT COALESCE(MAX(record_id), 0) FROM clip_timestamps");
}

// Nothing here turns 'not_set' back into 'waiting', so this is final for the clips it reaches. The
// bound protects newer ones: with a bound of 40, clip 41 goes on waiting.
Status set_aside_unstamped(HistoryDb& db, std::int64_t up_to_record_id) {
  return exec(db, "UPDATE clip_timestamps SET state = 'not_set' WHERE state = 'waiting' AND record_id <= ?1",
              up_to_record_id);
}

// Changes the due time alone; `attempts` and the last error stay. Rows already at 0 are due and
// need no write.
Status retry_timestamps_now(HistoryDb& db) {
  return exec(db, "UPDATE clip_timestamps SET next_try_at = 0 WHERE state = 'waiting' AND next_try_at > 0");
}

// A row that is missing and one that is 'not_set' both come back as Kind::None, though the latter
// keeps its attempt count.
Result<TimestampState> timestamp_of(HistoryDb& db, std::int64_t record_id) {
  auto st = Statement::prepare(db,
                               "SELECT state, last_error, attempts, authority, authority_url, token, chain_pem, "
                               "stamped_at, stamped_unix, station_at, clock_offset_sec\n"
                               "FROM clip_timestamps WHERE record_id = ?1");
  if (!st) return st.failure();
  if (auto b = st->bind(record_id); !b) return b.failure();
  auto more = st->step();
  if (!more) return more.failure();
  TimestampState out;
  if (!*more) return out;
  auto head = st->columns<std::string, std::string, std::int64_t>();
  if (!head) return head.failure();
  auto& [state, error, attempts] = *head;
  out.attempts = attempts;
  if (state == "waiting") {
    out.kind = TimestampState::Kind::Waiting;
    out.last_error = std::move(error);
  }
  // A waiting clip returns here too, with its kind and error already filled in. The columns read
  // below are NULL until a stamp is stored.
  if (state != "stamped") return out;
  // The argument is the first column to read: 3 and 4 here, the token at 5, then 6 to 10. This
  // order must follow the SELECT.
  auto facts = st->columns<std::string, std::string>(3);
  auto token = st->column_blob(5);
  auto rest = st->columns<std::string, std::string, std::int64_t, std::string, std::int64_t>(6);
  if (!facts) return facts.failure();
  if (!token) return token.failure();
  if (!rest) return rest.failure();
  out.kind = TimestampState::Kind::Stamped;
  ClipStamp& s = out.stamp;
  std::tie(s.authority, s.authority_url) = std::move(*facts);
  s.token = std::move(*token);
  std::tie(s.chain_pem, s.stamped_at, s.stamped_unix, s.station_at, s.clock_offset_sec) = std::move(*rest);
  return out;
}

Result<TimestampCounts> timestamp_counts(HistoryDb& db) {
  auto row = query_row<std::int64_t, std::int64_t, std::string>(
      db,
      // Counted through the (state, next_try_at) index, one range a state.
      "SELECT (SELECT COUNT(*) FROM clip_timestamps WHERE state = 'waiting'), "
      "(SELECT COUNT(*) FROM clip_timestamps WHERE state = 'stamped'), "
      "COALESCE((SELECT last_error FROM clip_timestamps WHERE state = 'waiting' AND last_error <> '' "
      "ORDER BY record_id LIMIT 1), '')");
  if (!row) return row.failure();
  TimestampCounts counts;
  if (*row) std::tie(counts.waiting, counts.stamped, counts.last_error) = std::move(**row);
  // The newest stamp is chosen by token time, since retries can finish out of order: if clip 7 was
  // stamped at 2000 and clip 8 at 1500, clip 7 supplies the clock values. Equal times go to the
  // higher record id.
  auto latest = query_row<std::int64_t, std::string, std::string>(
      db,
      "SELECT clock_offset_sec, station_at, stamped_at FROM clip_timestamps WHERE state = 'stamped' "
      "ORDER BY stamped_unix DESC, record_id DESC LIMIT 1");
  if (!latest) return latest.failure();
  // With no stamp yet, the offset stays empty, which differs from a measured offset of 0.
  if (*latest) {
    auto& [offset, station_at, stamped_at] = **latest;
    counts.latest_offset_sec = offset;
    counts.latest_station_at = std::move(station_at);
    counts.latest_stamped_at = std::move(stamped_at);
  }
  return counts;
}

Result<std::vector<std::pair<std::int64_t, std::optional<std::string>>>> unsent_stamp_times(HistoryDb& db, int limit) {
  return unsent_texts(db, "clip_timestamps", "stamped_at", limit);
}

Status mark_stamp_times_sent(HistoryDb& db, const std::vector<std::int64_t>& record_ids) {
  return mark_sent_to_server(db, "clip_timestamps", record_ids);
}

}  // namespace velkor
