#include "history/record_row.h"

namespace velkor {

Result<Record> read_record_row(Statement& st, int first) {
  auto id = st.column_int(first);
  auto order_no = st.column_text(first + 1);
  auto file_path = st.column_text(first + 2);
  auto started_at = st.column_text(first + 3);
  auto duration = st.column_int(first + 4);
  auto size = st.column_real(first + 5);
  auto scan = st.column_text(first + 6);
  auto op = st.column_text(first + 7);
  if (!id) return id.failure();
  if (!order_no) return order_no.failure();
  if (!file_path) return file_path.failure();
  if (!started_at) return started_at.failure();
  if (!duration) return duration.failure();
  if (!size) return size.failure();
  if (!scan) return scan.failure();
  if (!op) return op.failure();
  return Record{*id, std::move(*order_no), std::move(*file_path), std::move(*started_at), *duration, *size,
                std::move(*scan), std::move(*op)};
}

}  // namespace velkor
