#pragma once
// history.db: one SQLite connection, used only under AppState's lock.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "history/record.h"

struct sqlite3;

namespace velkor {

class HistoryDb {
 public:
  explicit HistoryDb(sqlite3* handle) : handle_(handle) {}
  ~HistoryDb();
  HistoryDb(const HistoryDb&) = delete;
  HistoryDb& operator=(const HistoryDb&) = delete;

  sqlite3* handle() const { return handle_; }
  // SQLite's own words for the last failure on this connection.
  std::string last_error() const;

 private:
  sqlite3* handle_;
};

// Opens or creates `history.db` in the folder and runs the schema statements.
// A file that is not a database fails with SQLite's message and is left as is.
Result<std::unique_ptr<HistoryDb>> open_history_db(const std::filesystem::path& data_dir);

// The values of a new row, in the column order of the insert.
struct NewRecord {
  std::string order_no;
  std::string file_path;
  std::string started_at;
  std::int64_t duration_sec = 0;
  double file_size_mb = 0.0;
  std::string scan_method;
  std::string operator_name;
  bool recovered = false;  // filed from its journal after an interruption
  std::string clip_sha256{};  // the filed clip's SHA-256; empty: none
};

// The Record a new row became once inserted with `id`.
inline Record inserted_record(std::int64_t id, const NewRecord& row) {
  return Record{id, row.order_no, row.file_path, row.started_at, row.duration_sec, row.file_size_mb,
                row.scan_method, row.operator_name};
}

// The caller holds the lock. Answers the new row's id.
Result<std::int64_t> insert_record(HistoryDb& db, const NewRecord& row);

Result<bool> order_exists(HistoryDb& db, std::string_view order_no);

// The history query shared by the search and both exports: newest first, at
// most 1000 rows. Filter texts reach SQLite only as bound parameters.
Result<std::vector<Record>> query_records(HistoryDb& db, const HistoryFilter& filter);

}  // namespace velkor
