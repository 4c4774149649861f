/*
 * Turns ten typed columns of a result row into a Record, moving the texts out of the row.
 */
#include "history/record_row.h"

namespace velkor {

Result<Record> read_record_row(Statement& st, int first) {
  auto row = st.columns<std::int64_t, std::string, std::string, std::string, std::int64_t, double, std::string,
                        std::string, std::int64_t, std::int64_t>(first);
  if (!row) return row.failure();
  auto& [id, order_no, file_path, started_at, duration, size, scan, op, cut_short, bad_picture] = *row;
  // The id is read first but placed last, after the nested group; any non-zero cut_short reads as
  // true.
  return Record{{std::move(order_no), std::move(file_path), std::move(started_at), duration, size, std::move(scan),
                 std::move(op), cut_short != 0, bad_picture},
                id};
}

}  // namespace velkor
