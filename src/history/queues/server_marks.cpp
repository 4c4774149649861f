/*
 * Reads and clears the `on_server` flag for whichever queue table the caller names. unsent_texts
 * lists flagged rows by record id, and mark_sent_to_server takes those ids back once their values
 * have been sent. Rows left unmarked are listed again.
 */
#include "history/queues/server_marks.h"

#include "history/sqlite_statement.h"

namespace velkor {

// The names are joined into the SQL because SQLite can't bind identifiers. `table` must have
// `record_id` and `on_server` columns.
Result<std::vector<std::pair<std::int64_t, std::optional<std::string>>>> unsent_texts(HistoryDb& db,
                                                                                      std::string_view table,
                                                                                      std::string_view column,
                                                                                      int limit) {
  // Rows already removed locally are gone from the server too.
  auto st = Statement::prepare(db, "SELECT q.record_id, q." + std::string(column) + " FROM " + std::string(table) +
                                       " q JOIN records r ON r.id = q.record_id\n"
                                       "WHERE q.on_server = 0 ORDER BY q.record_id LIMIT ?1");
  if (!st) return st.failure();
  if (auto b = st->bind(limit); !b) return b.failure();
  std::vector<std::pair<std::int64_t, std::optional<std::string>>> out;
  Status read = each_row(*st, [&]() -> Status {
    auto id = st->column_int(0);
    if (!id) return id.failure();
    auto text = st->column_text(1);  // NULL: none
    // A row without text still goes out with its id, so the caller can mark it too.
    out.emplace_back(*id, text ? std::optional<std::string>(std::move(*text)) : std::nullopt);
    return success();
  });
  if (!read) return read.failure();
  return out;
}

// Opens no transaction itself: unless the caller holds one, ids before a failure stay marked. An
// empty list changes nothing.
Status mark_sent_to_server(HistoryDb& db, std::string_view table, const std::vector<std::int64_t>& record_ids) {
  auto st = Statement::prepare(db, "UPDATE " + std::string(table) + " SET on_server = 1 WHERE record_id = ?1");
  if (!st) return st.failure();
  for (std::int64_t id : record_ids) {
    if (auto b = st->bind(id); !b) return b;
    if (auto done = st->exec(); !done) return done;
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    if (auto again = st->reset(); !again) return again;
  }
  return success();
}

}  // namespace velkor
