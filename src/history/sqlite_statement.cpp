#include "history/sqlite_statement.h"

namespace velkor {

Statement::Statement(HistoryDb& db, std::string_view sql) : db_(db) {
  const int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    prepare_error_ = db.last_error();
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Status Statement::bound(int rc) {
  if (rc != SQLITE_OK) return fail(db_.last_error());
  return success();
}

Status Statement::bind_text(int index, std::string_view value) {
  return bound(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
}

Status Statement::bind_int(int index, std::int64_t value) {
  return bound(sqlite3_bind_int64(stmt_, index, value));
}

Status Statement::bind_real(int index, double value) { return bound(sqlite3_bind_double(stmt_, index, value)); }

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(db_.last_error());
}

namespace {
std::string storage_class_error(int col, const char* wanted, int type) {
  const char* found = type == SQLITE_INTEGER ? "Integer"
                      : type == SQLITE_FLOAT ? "Real"
                      : type == SQLITE_TEXT  ? "Text"
                      : type == SQLITE_BLOB  ? "Blob"
                                             : "Null";
  return "Invalid column type " + std::string(found) + " at index: " + std::to_string(col) + ", expected " + wanted;
}
}  // namespace

Result<std::int64_t> Statement::column_int(int col) {
  const int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_INTEGER) return fail(storage_class_error(col, "Integer", type));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<double> Statement::column_real(int col) {
  const int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return fail(storage_class_error(col, "Real", type));
  return sqlite3_column_double(stmt_, col);
}

Result<std::string> Statement::column_text(int col) {
  const int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_TEXT) return fail(storage_class_error(col, "Text", type));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  const int n = sqlite3_column_bytes(stmt_, col);
  return std::string(p ? p : "", static_cast<std::size_t>(n));
}

Status Statement::run_to_end() {
  for (;;) {
    auto r = step();
    if (!r) return r.failure();
    if (!*r) return success();
  }
}

Result<std::int64_t> query_single_int(HistoryDb& db, std::string_view sql) {
  Statement st(db, sql);
  if (!st.prepared()) return fail(st.prepare_error());
  auto row = st.step();
  if (!row) return row.failure();
  if (!*row) return fail("query returned no rows");
  return st.column_int(0);
}

}  // namespace velkor
