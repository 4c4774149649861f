#include "history/search/date_filter.h"

namespace velkor {

void append_date_filter(const HistoryFilter& filter, std::string& sql, std::vector<std::string>& params) {
  if (!filter.dateFrom.empty() && !filter.dateTo.empty()) {
    // The same two bounds, with the row's date worked out once.
    sql += " AND date(started_at) BETWEEN date(?) AND date(?)";
    params.push_back(filter.dateFrom);
    params.push_back(filter.dateTo);
  } else if (!filter.dateFrom.empty()) {
    sql += " AND date(started_at) >= date(?)";
    params.push_back(filter.dateFrom);
  } else if (!filter.dateTo.empty()) {
    sql += " AND date(started_at) <= date(?)";
    params.push_back(filter.dateTo);
  }
}

}  // namespace velkor
