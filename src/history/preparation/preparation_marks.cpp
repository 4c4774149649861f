/*
 * Keeps one progress row per piece in a table and answers from it whether a piece is complete. A
 * build starts with begin_filled_piece(), moves on through set_preparation_mark() and ends when
 * the mark is removed, so a missing row means there is nothing left to fill.
 */
#include "history/preparation/preparation_marks.h"

#include "base/concat.h"
#include "history/sqlite_statement.h"

namespace velkor {

Status create_preparation_marks(HistoryDb& db) {
  return exec(db,
              "CREATE TABLE IF NOT EXISTS history_preparation (piece TEXT PRIMARY KEY, done_to INTEGER NOT NULL, "
              "until INTEGER NOT NULL) WITHOUT ROWID");
}

Result<std::optional<PreparationMark>> read_preparation_mark(HistoryDb& db, std::string_view piece) {
  // Selecting from a table that does not exist is an SQL error, so a file without the marks table
  // is answered as having no mark.
  auto present = table_exists(db, "history_preparation");
  if (!present) return present.failure();
  if (!*present) return std::optional<PreparationMark>{};
  auto row = query_row<std::int64_t, std::int64_t>(
      db, "SELECT done_to, until FROM history_preparation WHERE piece = ?1", piece);
  if (!row) return row.failure();
  if (!*row) return std::optional<PreparationMark>{};
  return std::optional<PreparationMark>(PreparationMark{std::get<0>(**row), std::get<1>(**row)});
}

Status set_preparation_mark(HistoryDb& db, std::string_view piece, const PreparationMark& mark) {
  return exec(db,
              "INSERT INTO history_preparation (piece, done_to, until) VALUES (?1, ?2, ?3) "
              "ON CONFLICT (piece) DO UPDATE SET done_to = excluded.done_to, until = excluded.until",
              piece, mark.done_to, mark.until);
}

Status remove_preparation_mark(HistoryDb& db, std::string_view piece) {
  return exec(db, "DELETE FROM history_preparation WHERE piece = ?1", piece);
}

Status forget_preparation_mark(HistoryDb& db, std::string_view piece) {
  // Goes through the reading first because the DELETE would fail in a file that has no marks
  // table.
  auto mark = read_preparation_mark(db, piece);
  if (!mark) return mark.failure();
  return *mark ? remove_preparation_mark(db, piece) : success();
}

Result<bool> filled_piece_ready(HistoryDb& db, std::string_view table, std::string_view piece) {
  auto present = table_exists(db, table);
  if (!present || !*present) return present;
  auto mark = read_preparation_mark(db, piece);
  if (!mark) return mark.failure();
  return !*mark;
}

// With a mark of done_to 2000 and until 5000, ids 1500 and 5001 satisfy the condition and 3000
// does not. Without a mark both comparisons are NULL and the condition does not hold. The piece
// name is written into the SQL because a trigger cannot take bound parameters, so it must not
// contain a single quote.
std::string taken_in(std::string_view piece, std::string_view id_sql) {
  const std::string mark = concat({"FROM history_preparation WHERE piece = '", piece, "')"});
  return concat({"(", id_sql, " <= (SELECT done_to ", mark, " OR ", id_sql, " > (SELECT until ", mark, ")"});
}

Status begin_filled_piece(HistoryDb& db, std::string_view piece) {
  auto newest = newest_record_id(db);
  if (!newest) return newest.failure();
  // An empty table gets no mark, so its piece counts as complete from the start.
  if (*newest == 0) return success();
  if (auto marks = create_preparation_marks(db); !marks) return marks;
  return set_preparation_mark(db, piece, {0, *newest});
}

Result<std::int64_t> newest_record_id(HistoryDb& db) {
  return query_single_int(db, "SELECT COALESCE(MAX(id), 0) FROM records");
}

}  // namespace velkor
