#include "history/history_db.h"

#include <sqlite3.h>

#include <optional>

#include "base/utf8_path.h"
#include "history/clip_fingerprints.h"
#include "history/preparation/history_preparation.h"
#include "history/queues/archive_queue.h"
#include "history/queues/outbox.h"
#include "history/queues/timestamp_queue.h"
#include "history/record_row.h"
#include "history/schema_columns.h"
#include "history/search/date_filter.h"
#include "history/search/filing_order_search.h"
#include "history/search/gram_blocks.h"
#include "history/search/order_index.h"
#include "history/search/time_blocks.h"
#include "history/sqlite_statement.h"

namespace velkor {
namespace {

// The schema: the table and its order-number index. Everything else that
// keeps a large history quick is built by history_preparation, in the
// background when the table is large. Both are IF NOT EXISTS, so an
// existing file is used unchanged.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS records ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "order_no TEXT NOT NULL, "
    "file_path TEXT NOT NULL, "
    "started_at TEXT NOT NULL, "
    "duration_sec INTEGER NOT NULL, "
    "file_size_mb REAL NOT NULL, "
    "scan_method TEXT NOT NULL, "
    "operator TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS idx_order ON records(order_no)",
};

// Columns added after the first release, appended to an existing table on
// open. Each has a default, so an older version of the program, which names
// its columns when it inserts, goes on working with the file.
struct AddedColumn {
  const char* name;
  const char* definition;
};
constexpr AddedColumn kAddedColumns[] = {
    // 1 when the clip was filed from its journal after an interruption
    // (crash, killed process, power cut) rather than by a stop.
    {"recovered", "INTEGER NOT NULL DEFAULT 0"},
    {kClipSha256Column, kClipSha256Definition},
    // 1 when the recording camera went away during the recording, so that
    // the clip ends before the packer stopped it.
    {"cut_short", "INTEGER NOT NULL DEFAULT 0"},
    // Seconds of the recording whose picture was black or stood still.
    {"bad_picture_sec", "INTEGER NOT NULL DEFAULT 0"},
};

}  // namespace

void HistoryDb::Close::operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }

std::string HistoryDb::last_error() const { return sqlite3_errmsg(handle_.get()); }

Result<std::unique_ptr<HistoryDb>> open_history_db(const std::filesystem::path& data_dir) {
  const std::string file = path_to_utf8(data_dir / "history.db");
  sqlite3* handle = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
  // Owned from here on: SQLite hands out a handle even when opening fails.
  auto db = std::make_unique<HistoryDb>(handle);
  if (rc != SQLITE_OK) return fail(handle ? db->last_error() : std::string(sqlite3_errstr(rc)));
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, 5000);
  // Reads through a memory map rather than a read() per page: a search
  // through the trigram index visits thousands of rows spread over the file.
  // A setting of this connection only, nothing in the file changes; where
  // the platform cannot map, SQLite reads as before.
  (void)exec(*db, "PRAGMA mmap_size = 1073741824");
  for (const char* sql : kSchema) {
    if (auto done = exec(*db, sql); !done) return done.failure();
  }
  for (const AddedColumn& column : kAddedColumns) {
    if (auto added = add_column_if_missing(*db, "records", column.name, column.definition); !added) {
      return added.failure();
    }
  }
  if (auto outbox = create_outbox_schema(*db); !outbox) return outbox.failure();
  if (auto archive = create_archive_queue_schema(*db); !archive) return archive.failure();
  if (auto stamps = create_timestamp_queue_schema(*db); !stamps) return stamps.failure();
  if (auto prepared = begin_history_preparation(*db); !prepared) return prepared.failure();
  return db;
}

Result<std::unique_ptr<HistoryDb>> open_history_db_read_only(const std::filesystem::path& data_dir) {
  const std::string file = path_to_utf8(data_dir / "history.db");
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  auto db = std::make_unique<HistoryDb>(handle);
  if (rc != SQLITE_OK) return fail(handle ? db->last_error() : std::string(sqlite3_errstr(rc)));
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, 5000);
  (void)exec(*db, "PRAGMA mmap_size = 1073741824");
  // Reading the schema now reports a file that is no database at once.
  if (auto read = exec(*db, "SELECT COUNT(*) FROM sqlite_master"); !read) return read.failure();
  return db;
}

Result<std::int64_t> insert_record(HistoryDb& db, const NewRecord& row) {
  auto st = Statement::prepare(db,
                               "INSERT INTO records\n"
                               "(order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, operator, "
                               "recovered,\n"
                               " clip_sha256, cut_short, bad_picture_sec)\n"
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULLIF(?9, ''), ?10, ?11)");
  if (!st) return st.failure();
  if (auto b =
          st->bind(row.order_no, row.file_path, row.started_at, row.duration_sec, row.file_size_mb, row.scan_method,
                   row.operator_name, row.recovered, row.clip_sha256, row.cut_short, row.bad_picture_sec);
      !b) {
    return b.failure();
  }
  if (auto done = st->exec(); !done) return done.failure();
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db.handle()));
}

Result<bool> order_exists(HistoryDb& db, std::string_view order_no) {
  auto count = query_row<std::int64_t>(db, "SELECT COUNT(*) FROM records WHERE order_no = ?1", order_no);
  if (!count) return count.failure();
  return *count && std::get<0>(**count) > 0;
}

namespace {

Result<bool> has_time_index(HistoryDb& db) { return index_exists(db, "idx_started_at"); }

// How many rows the trigram index offers for the query, counted up to `cap`.
Result<std::int64_t> candidate_count(HistoryDb& db, const std::string& match, std::int64_t cap) {
  return query_single_int(db,
                          "SELECT COUNT(*) FROM (SELECT 1 FROM records_order_trigram "
                          "WHERE records_order_trigram MATCH ?1 LIMIT ?2)",
                          match, cap);
}

}  // namespace

Result<std::vector<Record>> query_records(HistoryDb& db, const HistoryFilter& filter) {
  return query_records(db, filter, SearchTuning{});
}

Result<std::vector<Record>> query_records(HistoryDb& db, const HistoryFilter& filter, const SearchTuning& tuning) {
  // The plan follows what the indexes say. Few rows from the trigram index:
  // those rows are read and sorted. Many (a piece most order numbers share),
  // or no piece long enough for the index: the rows are read in the order
  // they were filed, newest first (from the last id that may hold the date
  // range), until the newest 1000 matches are certain; in a history filed
  // out of time order, or with dates before the blocks' times are ready, the
  // time index is walked newest first from the end of the range until 1000
  // match.
  // A text without a run of three characters reads, the same way, only the
  // blocks whose order numbers hold its pieces (gram_blocks.h).
  // Either way the LIKE and the date filter decide exactly, as they always
  // did. While the history is still being prepared, the plain statement.
  auto walkable = has_time_index(db);
  if (!walkable) return walkable.failure();
  auto blocks = has_time_blocks(db);
  if (!blocks) return blocks.failure();
  std::optional<std::string> candidates;
  std::optional<std::string> match;
  if (!filter.query.empty()) {
    match = order_index_match(filter.query);
    if (match) {
      auto indexed = has_order_index(db);
      if (!indexed) return indexed.failure();
      if (*indexed) {
        auto narrowed = narrow_order_index_match(db, filter.query, tuning.common_trigram);
        if (!narrowed) return narrowed.failure();
        if (*narrowed) match = std::move(**narrowed);
        auto count = candidate_count(db, *match, tuning.many_candidates);
        if (!count) return count.failure();
        if (*count < tuning.many_candidates || !*walkable) candidates = *match;
      } else {
        match.reset();  // every row is read
      }
    }
  }
  const bool no_dates = filter.dateFrom.empty() && filter.dateTo.empty();
  if (*walkable && !candidates && !filter.query.empty() && (no_dates || *blocks)) {
    // A text the trigram index cannot narrow reads only the blocks that hold
    // its pieces, once those are ready.
    std::vector<std::string> grams;
    if (!match) {
      auto pieces = has_gram_blocks(db);
      if (!pieces) return pieces.failure();
      if (*pieces) grams = like_pattern_grams(filter.query);
    }
    auto found = search_in_filing_order(db, filter, match, grams, tuning.filing_order_budget, *blocks);
    if (!found) return found.failure();
    if (*found) return std::move(**found);
  }
  const bool walk = *walkable && !candidates;
  std::string sql =
      "SELECT id, order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, operator, cut_short,\n"
      "bad_picture_sec\n"
      "FROM records";
  sql += walk ? " INDEXED BY idx_started_at WHERE 1=1" : " WHERE 1=1";
  std::vector<std::string> params;
  if (candidates) {
    sql += " AND id IN (SELECT rowid FROM records_order_trigram WHERE records_order_trigram MATCH ?)";
    params.push_back(std::move(*candidates));
  }
  if (!filter.query.empty()) {
    sql += " AND order_no LIKE ?";
    params.push_back("%" + filter.query + "%");
  }
  append_date_filter(filter, sql, params);
  if (walk) {
    // The walk starts and ends near the range: a row's text begins with its
    // local date, which lies within a day of its UTC date, so these looser
    // bounds on the text itself keep every row the date filter keeps.
    if (!filter.dateFrom.empty()) {
      sql += " AND started_at >= date(?, '-1 day')";
      params.push_back(filter.dateFrom);
    }
    if (!filter.dateTo.empty()) {
      sql += " AND started_at < date(?, '+2 days')";
      params.push_back(filter.dateTo);
    }
  }
  // Without the walk, a read of the candidates (or of the table) and a sort
  // of the matches ("+" keeps the planner off the time index; same order).
  sql +=
      walk || filter.query.empty() ? " ORDER BY started_at DESC LIMIT 1000" : " ORDER BY +started_at DESC LIMIT 1000";

  auto st = Statement::prepare(db, sql);
  if (!st) return st.failure();
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (auto b = st->bind_text(static_cast<int>(i + 1), params[i]); !b) return b.failure();
  }
  std::vector<Record> out;
  Status read = each_row(*st, [&]() -> Status {
    auto record = read_record_row(*st, 0);
    if (!record) return record.failure();
    out.push_back(std::move(*record));
    return success();
  });
  if (!read) return read.failure();
  return out;
}

}  // namespace velkor
