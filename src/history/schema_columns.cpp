/*
 * Adds a column by looking first, altering, and looking again if that failed.
 */
#include "history/schema_columns.h"

#include <string>

#include "history/sqlite_statement.h"

namespace velkor {
namespace {

Result<bool> has_column(HistoryDb& db, std::string_view table, std::string_view column) {
  auto count = query_single_int(db, "SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2", table, column);
  if (!count) return count.failure();
  return *count > 0;
}

}  // namespace

Status add_column_if_missing(HistoryDb& db, std::string_view table, std::string_view column,
                             std::string_view definition) {
  auto present = has_column(db, table, column);
  if (!present) return present.failure();
  if (*present) return success();
  // Names come from the program, never from input: SQL cannot bind them.
  Status added = exec(
      db, "ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) + " " + std::string(definition));
  if (added) return added;
  // Another process may have added the column between the check and the ALTER, which then fails on
  // the duplicate name. If the column is there now, the goal is met; otherwise the ALTER's own
  // error is returned.
  auto now_present = has_column(db, table, column);
  if (now_present && *now_present) return success();
  return added;
}

}  // namespace velkor
