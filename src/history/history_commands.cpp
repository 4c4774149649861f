/*
 * Each command holds the history lock until its query has finished, and passes a failed Result on
 * unchanged.
 */
#include "history/history_commands.h"

namespace velkor {

Result<bool> order_exists_command(AppState& state, const std::string& order_no) {
  auto db = state.db.lock();
  return order_exists(*db, order_no);
}

Result<std::vector<Record>> search_history_command(AppState& state, const HistoryFilter& filter) {
  auto db = state.db.lock();
  return query_records(*db, filter);
}

}  // namespace velkor
