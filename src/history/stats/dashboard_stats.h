#pragma once
// The whole history summarised in one answer for the Dashboard.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "history/history_db.h"
#include "history/stats/dashboard_charts.h"

namespace velkor {

struct StatsRow {
  std::string label;
  std::int64_t count = 0;
  std::int64_t total_duration_sec = 0;
  double total_size_mb = 0.0;  // not rounded
};

struct DashboardStats {
  std::int64_t total_records = 0;
  std::int64_t today_records = 0;
  std::int64_t total_duration_sec = 0;
  double total_size_mb = 0.0;  // rounded to one decimal
  std::int64_t avg_duration_sec = 0;
  std::int64_t unique_operators = 0;
  std::vector<StatsRow> by_operator;      // busiest first, at most 10
  std::vector<StatsRow> by_day;           // the 7 most recent days with rows, oldest first
  std::optional<DashboardCharts> charts;  // none: no today to draw (a clock that cannot be read)
};

// The caller holds the lock; `today` is the local date "%Y-%m-%d".
Result<DashboardStats> collect_dashboard_stats(HistoryDb& db, const std::string& today);

// The keys above in their order, then `charts` when there are charts.
nlohmann::ordered_json stats_to_json(const DashboardStats& stats);

}  // namespace velkor
