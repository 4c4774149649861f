#include "history/schema_columns.h"

#include <string>

#include "history/sqlite_statement.h"

namespace velkor {
namespace {

Result<bool> has_column(HistoryDb& db, std::string_view table, std::string_view column) {
  Statement st(db, "SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2");
  if (!st.prepared()) return fail(st.prepare_error());
  if (auto b = st.bind_text(1, table); !b) return b.failure();
  if (auto b = st.bind_text(2, column); !b) return b.failure();
  auto row = st.step();
  if (!row) return row.failure();
  auto count = st.column_int(0);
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
  Statement st(db, "ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) + " " +
                       std::string(definition));
  Status added = st.prepared() ? st.run_to_end() : Status(fail(st.prepare_error()));
  if (added) return added;
  auto now_present = has_column(db, table, column);
  if (now_present && *now_present) return success();
  return added;
}

}  // namespace velkor
