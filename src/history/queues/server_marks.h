#pragma once
// The values of history.db's queues that the shared server is still to
// receive (a row's `on_server` = 0): read in batches, marked once sent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace velkor {

class HistoryDb;

// (record id, `column`'s text or none) of rows of `table` whose record
// still exists; names are the program's, never input.
Result<std::vector<std::pair<std::int64_t, std::optional<std::string>>>> unsent_texts(HistoryDb& db,
                                                                                      std::string_view table,
                                                                                      std::string_view column,
                                                                                      int limit);
Status mark_sent_to_server(HistoryDb& db, std::string_view table, const std::vector<std::int64_t>& record_ids);

}  // namespace velkor
