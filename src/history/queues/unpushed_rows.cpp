/*
 * Stores and lists the rows that the shared server refused. The table itself is created with the
 * outbox schema, which must have run before any call here. The order number is stored with the
 * reason, so listing needs no look at `records`.
 */
#include "history/queues/unpushed_rows.h"

#include "history/sqlite_statement.h"

namespace velkor {

// A second refusal of the same record replaces its row. The time is left to the column's default,
// so it is set anew and the record moves to the top of the list.
Status set_aside_unpushed(HistoryDb& db, const Record& record, const std::string& reason) {
  return exec(db, "INSERT OR REPLACE INTO shared_unpushed (record_id, order_no, reason) VALUES (?1, ?2, ?3)", record.id,
              record.order_no, reason);
}

// The times are fixed-width UTC texts, so sorting them as text sorts them by time. They hold whole
// seconds; the record id settles ties.
Result<std::vector<UnpushedRow>> unpushed_rows(HistoryDb& db, int limit) {
  auto st = Statement::prepare(db,
                               "SELECT record_id, order_no, reason, set_aside_at FROM shared_unpushed "
                               "ORDER BY set_aside_at DESC, record_id DESC LIMIT ?1");
  if (!st) return st.failure();
  if (auto b = st->bind(limit); !b) return b.failure();
  std::vector<UnpushedRow> out;
  Status read = each_row(*st, [&]() -> Status {
    auto row = st->columns<std::int64_t, std::string, std::string, std::string>();
    if (!row) return row.failure();
    auto [id, order_no, reason, at] = std::move(*row);
    out.push_back(UnpushedRow{id, std::move(order_no), std::move(reason), std::move(at)});
    return success();
  });
  if (!read) return read.failure();
  return out;
}

Result<std::int64_t> unpushed_count(HistoryDb& db) {
  return query_single_int(db, "SELECT COUNT(*) FROM shared_unpushed");
}

}  // namespace velkor
