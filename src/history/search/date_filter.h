#pragma once
// The History screen's date filter as SQL: the row's date (of its
// `started_at` text) within the filter's bounds, either of them open.
#include <string>
#include <vector>

#include "history/record.h"

namespace velkor {

// Appends " AND ..." conditions with `?` placeholders to `sql`, and their
// values in order to `params`; nothing for a filter without dates.
void append_date_filter(const HistoryFilter& filter, std::string& sql, std::vector<std::string>& params);

}  // namespace velkor
