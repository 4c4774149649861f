#pragma once
// Reads the ten Record columns of a result row, in Record order, starting
// at one column; any column of an unexpected storage class fails the row.
#include "base/result.h"
#include "history/record.h"
#include "history/sqlite_statement.h"

namespace velkor {

Result<Record> read_record_row(Statement& st, int first_column);

}  // namespace velkor
