/*
 * Wraps SQLite's C calls so that each failure comes back as a Result or Status instead of a bare
 * code. A statement is prepared, bound, stepped and then read column by column, and reset makes it
 * ready for another round. Transaction holds the connection pointer for as long as it owes a
 * ROLLBACK, and clearing that pointer is what marks it as ended.
 */
#include "history/sqlite_statement.h"

namespace velkor {

Result<Statement> Statement::prepare(HistoryDb& db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed because a string_view need not end in a zero byte. No tail pointer is
  // asked for, so only the first statement in `sql` is compiled.
  const int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    // Read before any further SQLite call, which could replace the connection's error text.
    std::string message = db.last_error();
    sqlite3_finalize(stmt);
    return fail(std::move(message));
  }
  return Statement(db, stmt);
}

Status Statement::bound(int rc) {
  if (rc != SQLITE_OK) return fail(db_->last_error());
  return success();
}

Status Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` may go away before the statement
  // runs.
  return bound(sqlite3_bind_text(stmt_.get(), index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
}

Status Statement::bind_blob(int index, std::string_view bytes) {
  return bound(sqlite3_bind_blob64(stmt_.get(), index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

Status Statement::bind_int(int index, std::int64_t value) {
  return bound(sqlite3_bind_int64(stmt_.get(), index, value));
}

Status Statement::bind_real(int index, double value) { return bound(sqlite3_bind_double(stmt_.get(), index, value)); }

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(db_->last_error());
}

Status Statement::exec() {
  for (;;) {
    auto r = step();
    if (!r) return r.failure();
    if (!*r) return success();
  }
}

Status Statement::reset() {
  // sqlite3_reset repeats the last step's error, which that step reported already.
  sqlite3_reset(stmt_.get());
  // sqlite3_reset keeps the bound values, so they are cleared separately, and the Status returned
  // is about the clearing alone.
  return bound(sqlite3_clear_bindings(stmt_.get()));
}

namespace {
// A NULL read as an integer from column 2 gives "Invalid column type Null at index: 2, expected
// Integer".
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
  // The type is checked before the read because SQLite would otherwise convert silently, turning a
  // text such as "abc" into 0.
  const int type = sqlite3_column_type(stmt_.get(), col);
  if (type != SQLITE_INTEGER) return fail(storage_class_error(col, "Integer", type));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_.get(), col));
}

Result<double> Statement::column_real(int col) {
  const int type = sqlite3_column_type(stmt_.get(), col);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return fail(storage_class_error(col, "Real", type));
  return sqlite3_column_double(stmt_.get(), col);
}

Result<std::string> Statement::column_text(int col) {
  const int type = sqlite3_column_type(stmt_.get(), col);
  if (type != SQLITE_TEXT) return fail(storage_class_error(col, "Text", type));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
  // Asked after sqlite3_column_text, so that it counts the bytes of the UTF-8 form. Taking the
  // length from here also keeps text that has zero bytes inside.
  const int n = sqlite3_column_bytes(stmt_.get(), col);
  return std::string(p ? p : "", static_cast<std::size_t>(n));
}

Result<std::string> Statement::column_blob(int col) {
  const int type = sqlite3_column_type(stmt_.get(), col);
  if (type != SQLITE_BLOB) return fail(storage_class_error(col, "Blob", type));
  // SQLite answers a null pointer for a blob of no bytes, which becomes an empty string below.
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_.get(), col));
  const int n = sqlite3_column_bytes(stmt_.get(), col);
  return std::string(p ? p : "", static_cast<std::size_t>(n));
}

Result<Transaction> Transaction::begin(HistoryDb& db, const char* begin_sql) {
  // When BEGIN fails, for instance inside an open transaction, no Transaction is made, so no
  // destructor rolls back the one already open.
  if (auto begun = exec(db, begin_sql); !begun) return begun.failure();
  return Transaction(db);
}

namespace {

Result<bool> schema_has(HistoryDb& db, std::string_view type, std::string_view name) {
  auto count = query_single_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = ?1 AND name = ?2", type, name);
  if (!count) return count.failure();
  return *count > 0;
}

}  // namespace

Result<bool> table_exists(HistoryDb& db, std::string_view name) { return schema_has(db, "table", name); }
Result<bool> index_exists(HistoryDb& db, std::string_view name) { return schema_has(db, "index", name); }

Transaction::~Transaction() {
  // Ending without a commit means the caller is already reporting a failure;
  // a failed rollback has nothing to add to it.
  // A destructor must not throw, and nothing could be done about a text that
  // failed to allocate here either.
  try {
    if (db_) (void)exec(*db_, "ROLLBACK");
  } catch (...) {
  }
}

Status Transaction::commit() {
  Status committed = exec(*db_, "COMMIT");
  // A COMMIT that fails, say because the database is busy, keeps the pointer, so the caller may
  // try again or let the destructor roll back. After a success, commit must not be called again.
  if (committed) db_ = nullptr;
  return committed;
}

}  // namespace velkor
