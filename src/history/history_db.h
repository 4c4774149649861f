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
#include "history/search/trigram_counts.h"

struct sqlite3;

namespace velkor {

class HistoryDb {
 public:
  // Takes ownership of an open connection and closes it at the end.
  explicit HistoryDb(sqlite3* handle) : handle_(handle) {}

  sqlite3* handle() const { return handle_.get(); }
  // SQLite's own words for the last failure on this connection.
  std::string last_error() const;
  // The search's counts of trigrams on this connection (order_index.h).
  TrigramCounts& trigram_counts() { return trigram_counts_; }

 private:
  struct Close {
    void operator()(sqlite3* handle) const;
  };
  std::unique_ptr<sqlite3, Close> handle_;
  TrigramCounts trigram_counts_;
};

// Opens or creates `history.db` in the folder and runs the schema statements.
// A file that is not a database fails with SQLite's message and is left as is.
Result<std::unique_ptr<HistoryDb>> open_history_db(const std::filesystem::path& data_dir);

// Opens an existing `history.db` for reading only, without touching its
// schema: a reader beside the app (the web view of the history) can then
// change nothing in it, whatever it runs.
Result<std::unique_ptr<HistoryDb>> open_history_db_read_only(const std::filesystem::path& data_dir);

// A new row: the fields every answer shows, and two only the insert writes.
struct NewRecord : RecordFields {
  bool recovered = false;     // filed from its journal after an interruption
  std::string clip_sha256{};  // the filed clip's SHA-256; empty: none
};

// The Record a new row became once inserted with `id`.
inline Record inserted_record(std::int64_t id, const NewRecord& row) { return Record{row, id}; }

// The caller holds the lock. Answers the new row's id.
Result<std::int64_t> insert_record(HistoryDb& db, const NewRecord& row);

Result<bool> order_exists(HistoryDb& db, std::string_view order_no);

// The history query shared by the search and both exports: newest first, at
// most 1000 rows. Filter texts reach SQLite only as bound parameters.
Result<std::vector<Record>> query_records(HistoryDb& db, const HistoryFilter& filter);
// How the search chooses its plan; tests try every plan with these.
struct SearchTuning {
  // From this many trigram candidates on, the rows are read newest first
  // rather than all candidates read and sorted (at a million rows, 4000
  // candidates read and sorted took 7 ms, the newest 1000 of them read in
  // filing order 1.5 ms).
  std::int64_t many_candidates = 1500;
  // Matches read in filing order before a history filed out of time order is
  // walked by the time index instead (filing_order_search.h).
  std::int64_t filing_order_budget = 20000;
  // A trigram this many rows hold is left out of the index's query when
  // rarer ones narrow it (order_index.h).
  std::int64_t common_trigram = 10000;
};
Result<std::vector<Record>> query_records(HistoryDb& db, const HistoryFilter& filter, const SearchTuning& tuning);

}  // namespace velkor
