#pragma once
// Rows the shared history server refused for good (a value it does not
// take, a row its policies do not let this login write): set aside with the
// server's reason, so that the rows queued behind them still go, and shown
// in Settings > หลายสถานี. An older version ignores the table.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "history/history_db.h"
#include "history/record.h"

namespace velkor {

inline constexpr const char* kUnpushedRowsTable =
    "CREATE TABLE IF NOT EXISTS shared_unpushed ("
    "record_id INTEGER PRIMARY KEY, "
    "order_no TEXT NOT NULL, "
    "reason TEXT NOT NULL, "
    "set_aside_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')))";

struct UnpushedRow {
  std::int64_t record_id = 0;
  std::string order_no;
  std::string reason;
  std::string set_aside_at;  // RFC 3339, UTC
};

Status set_aside_unpushed(HistoryDb& db, const Record& record, const std::string& reason);
// The newest `limit` rows set aside.
Result<std::vector<UnpushedRow>> unpushed_rows(HistoryDb& db, int limit);
Result<std::int64_t> unpushed_count(HistoryDb& db);

}  // namespace velkor
