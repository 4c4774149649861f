/*
 * Both commands take the history lock themselves, so a caller must not already hold it.
 */
#pragma once
#include <string>
#include <vector>

#include "app/app_state.h"
#include "base/result.h"
#include "history/record.h"

namespace velkor {

Result<bool> order_exists_command(AppState& state, const std::string& order_no);
Result<std::vector<Record>> search_history_command(AppState& state, const HistoryFilter& filter);

}  // namespace velkor
