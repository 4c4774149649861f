#include "history/history_db.h"

#include <sqlite3.h>

#include "base/utf8_path.h"
#include "history/archive_queue.h"
#include "history/clip_fingerprints.h"
#include "history/order_index.h"
#include "history/outbox.h"
#include "history/record_row.h"
#include "history/schema_columns.h"
#include "history/sqlite_statement.h"
#include "history/stats_counters.h"
#include "history/timestamp_queue.h"

namespace velkor {
namespace {

// The schema: the table and its order-number index, plus indexes that keep
// the newest-first search and the dashboard statistics from sorting or
// re-reading the whole table: by time, and covering indexes for the by-day,
// by-packer and distinct-packer figures. All are IF NOT EXISTS, so an
// existing file gains them once and is otherwise used unchanged.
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
    "CREATE INDEX IF NOT EXISTS idx_started_at ON records(started_at)",
    "CREATE INDEX IF NOT EXISTS idx_local_day ON records(substr(started_at, 1, 10), duration_sec, file_size_mb)",
    // clang-format off
    "CREATE INDEX IF NOT EXISTS idx_packer ON records(COALESCE(NULLIF(operator, ''), 'ไม่ระบุ'), operator, duration_sec, file_size_mb)",
    // clang-format on
    "CREATE INDEX IF NOT EXISTS idx_operator ON records(operator)",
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
  if (auto index = create_order_index(*db); !index) return index.failure();
  if (auto counters = create_stats_counters(*db); !counters) return counters.failure();
  if (auto archive = create_archive_queue_schema(*db); !archive) return archive.failure();
  if (auto stamps = create_timestamp_queue_schema(*db); !stamps) return stamps.failure();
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
                               " clip_sha256)\n"
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULLIF(?9, ''))");
  if (!st) return st.failure();
  if (auto b = st->bind(row.order_no, row.file_path, row.started_at, row.duration_sec, row.file_size_mb,
                        row.scan_method, row.operator_name, row.recovered, row.clip_sha256);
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

Result<std::vector<Record>> query_records(HistoryDb& db, const HistoryFilter& filter) {
  std::string sql =
      "SELECT id, order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, operator\n"
      "FROM records WHERE 1=1";
  std::vector<std::string> params;
  if (!filter.query.empty()) {
    // The trigram index narrows the rows to those holding every long enough
    // piece of the query; the LIKE then decides exactly, as it always did.
    if (auto match = order_index_match(filter.query)) {
      auto indexed = has_order_index(db);
      if (!indexed) return indexed.failure();
      if (*indexed) {
        sql += " AND id IN (SELECT rowid FROM records_order_trigram WHERE records_order_trigram MATCH ?)";
        params.push_back(std::move(*match));
      }
    }
    sql += " AND order_no LIKE ?";
    params.push_back("%" + filter.query + "%");
  }
  if (!filter.dateFrom.empty() && !filter.dateTo.empty()) {
    // The same two bounds, with the row's date worked out once.
    sql += " AND date(started_at) BETWEEN date(?) AND date(?)";
    params.push_back(filter.dateFrom);
    params.push_back(filter.dateTo);
  } else if (!filter.dateFrom.empty()) {
    sql += " AND date(started_at) >= date(?)";
    params.push_back(filter.dateFrom);
  } else if (!filter.dateTo.empty()) {
    sql += " AND date(started_at) <= date(?)";
    params.push_back(filter.dateTo);
  }
  // Without a text filter the time index hands out the newest rows at once.
  // With one, walking that index would look up every row in time order; a
  // read of the candidates (or a plain scan) and a sort of the few matches
  // is far cheaper ("+" keeps the planner off the index, the order is the
  // same).
  sql += filter.query.empty() ? " ORDER BY started_at DESC LIMIT 1000" : " ORDER BY +started_at DESC LIMIT 1000";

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
