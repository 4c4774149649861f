#pragma once
// Columns added to `records` after its first release. An existing file gains
// them when it is opened; older versions of the program ignore them, since
// every statement names its columns.
#include <string_view>

#include "base/result.h"

namespace velkor {

class HistoryDb;

// ALTER TABLE … ADD COLUMN unless the table has the column already. Another
// process adding the same column at the same moment is not a failure.
Status add_column_if_missing(HistoryDb& db, std::string_view table, std::string_view column,
                             std::string_view definition);

}  // namespace velkor
