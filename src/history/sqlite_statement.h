#pragma once
// Prepared statements and transactions on history.db; every error is SQLite's
// own text. A statement finalises itself, a transaction rolls back unless
// committed.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "history/history_db.h"

namespace velkor {

class Statement {
 public:
  static Result<Statement> prepare(HistoryDb& db, std::string_view sql);

  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  // Binds the values to ?1, ?2, ... in order; integers (and bool), reals and
  // texts. Stops at the first failure.
  template <class... Args>
  Status bind(const Args&... args) {
    int index = 1;
    Status bound = success();
    (void)((bound = bind_value(index++, args)) && ...);  // the fold's bool says no more than `bound`
    return bound;
  }
  Status bind_text(int index, std::string_view value);
  Status bind_int(int index, std::int64_t value);
  Status bind_real(int index, double value);
  Status bind_blob(int index, std::string_view bytes);

  // true: a row is ready; false: done.
  Result<bool> step();
  Status exec();  // runs to the end; for statements without rows
  // Ready to run again from the start, with nothing bound.
  Status reset();

  // Typed column reads that refuse a value of another storage class.
  Result<std::int64_t> column_int(int col);
  Result<double> column_real(int col);  // an integer value is widened
  Result<std::string> column_text(int col);
  Result<std::string> column_blob(int col);

  // The current row's columns from `first` on, one type each
  // (std::int64_t, double, std::string); the first refused column fails it.
  template <class... Ts>
  Result<std::tuple<Ts...>> columns(int first = 0) {
    return columns_at<Ts...>(first, std::index_sequence_for<Ts...>{});
  }

 private:
  Statement(HistoryDb& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {}
  Status bound(int rc);

  template <class T>
  Status bind_value(int index, const T& value) {
    if constexpr (std::is_integral_v<T>) return bind_int(index, static_cast<std::int64_t>(value));
    else if constexpr (std::is_floating_point_v<T>) return bind_real(index, value);
    else return bind_text(index, std::string_view(value));
  }

  template <class... Ts, std::size_t... I>
  Result<std::tuple<Ts...>> columns_at(int first, std::index_sequence<I...>) {
    std::optional<Failure> refused;
    // A braced list reads the columns left to right.
    std::tuple<Ts...> row{read_or_note<Ts>(first + static_cast<int>(I), refused)...};
    if (refused) return *refused;
    return row;
  }

  template <class T>
  T read_or_note(int col, std::optional<Failure>& refused) {
    Result<T> value = [&]() -> Result<T> {
      if constexpr (std::is_same_v<T, std::int64_t>) return column_int(col);
      else if constexpr (std::is_same_v<T, double>) return column_real(col);
      else {
        static_assert(std::is_same_v<T, std::string>, "columns are std::int64_t, double or std::string");
        return column_text(col);
      }
    }();
    if (value) return std::move(*value);
    if (!refused) refused = value.failure();
    return T{};
  }

  struct Finalize {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
  };
  HistoryDb* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

// Prepares, binds and runs a statement without rows.
template <class... Args>
Status exec(HistoryDb& db, std::string_view sql, const Args&... args) {
  auto st = Statement::prepare(db, sql);
  if (!st) return st.failure();
  if (auto b = st->bind(args...); !b) return b;
  return st->exec();
}

// The first row's columns, or nothing when the statement answers no rows.
template <class... Ts, class... Args>
Result<std::optional<std::tuple<Ts...>>> query_row(HistoryDb& db, std::string_view sql, const Args&... args) {
  auto st = Statement::prepare(db, sql);
  if (!st) return st.failure();
  if (auto b = st->bind(args...); !b) return b.failure();
  auto more = st->step();
  if (!more) return more.failure();
  if (!*more) return std::optional<std::tuple<Ts...>>{};
  auto row = st->template columns<Ts...>();
  if (!row) return row.failure();
  return std::optional<std::tuple<Ts...>>(std::move(*row));
}

// Calls `on_row()` (answering a Status) for each row; stops at the first failure.
template <class OnRow>
Status each_row(Statement& st, OnRow&& on_row) {
  for (;;) {
    auto more = st.step();
    if (!more) return more.failure();
    if (!*more) return success();
    if (Status done = on_row(); !done) return done;
  }
}

// Runs a statement that answers one integer.
template <class... Args>
Result<std::int64_t> query_single_int(HistoryDb& db, std::string_view sql, const Args&... args) {
  auto row = query_row<std::int64_t>(db, sql, args...);
  if (!row) return row.failure();
  if (!*row) return fail("query returned no rows");
  return std::get<0>(**row);
}

// Whether the file's schema has a table, or an index, of that name.
Result<bool> table_exists(HistoryDb& db, std::string_view name);
Result<bool> index_exists(HistoryDb& db, std::string_view name);

// BEGIN on construction; ROLLBACK when it ends without a commit.
class Transaction {
 public:
  // `begin_sql` is "BEGIN" or "BEGIN IMMEDIATE" (takes the write lock at once).
  static Result<Transaction> begin(HistoryDb& db, const char* begin_sql = "BEGIN");

  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Status commit();

 private:
  explicit Transaction(HistoryDb& db) : db_(&db) {}
  HistoryDb* db_;  // null once committed or moved from
};

}  // namespace velkor
