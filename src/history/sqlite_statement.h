#pragma once
// A prepared statement that finalises itself; errors are SQLite's own text.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "history/history_db.h"

namespace velkor {

class Statement {
 public:
  Statement(HistoryDb& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Empty when preparing worked; SQLite's message otherwise.
  bool prepared() const { return stmt_ != nullptr; }
  const std::string& prepare_error() const { return prepare_error_; }

  Status bind_text(int index, std::string_view value);
  Status bind_int(int index, std::int64_t value);
  Status bind_real(int index, double value);

  // true: a row is ready; false: done.
  Result<bool> step();

  // Typed column reads that refuse a value of another storage class.
  Result<std::int64_t> column_int(int col);
  Result<double> column_real(int col);  // an integer value is widened
  Result<std::string> column_text(int col);

  Status run_to_end();  // for statements without rows

 private:
  Status bound(int rc);
  HistoryDb& db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string prepare_error_;
};

// Runs a statement without parameters that answers one integer.
Result<std::int64_t> query_single_int(HistoryDb& db, std::string_view sql);

}  // namespace velkor
