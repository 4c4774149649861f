#pragma once
// What the Dashboard's charts draw: clips per local day over the 30 days
// that end today, per hour of today, and per packer today and over the 7
// days that end today. Only groups with clips are listed; the page puts the
// empty days and hours in between.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace velkor {

class HistoryDb;

struct ChartCount {
  std::string label;  // the day "%Y-%m-%d", the hour "00" to "23", or the packer ('ไม่ระบุ' for none)
  std::int64_t count = 0;
};

struct DashboardCharts {
  std::string today;                       // "%Y-%m-%d"
  std::vector<ChartCount> days;            // oldest first
  std::vector<ChartCount> hours;           // earliest first
  std::vector<ChartCount> packers_today;   // busiest first, ties by name
  std::vector<ChartCount> packers_7_days;  // busiest first, ties by name
};

inline constexpr int kChartDays = 30;
inline constexpr int kChartPackerDays = 7;

// The local day `days` days before `day` ("%Y-%m-%d"); empty when `day`
// is not a date.
std::string local_day_before(const std::string& day, int days);

// Packer groups (names as stored) as the charts list them: the empty name
// joins 'ไม่ระบุ', busiest first, ties by name in byte order.
std::vector<ChartCount> packer_chart(std::vector<ChartCount> groups);

// From the kept counts (stats_counters.h), or, while those are being built,
// through plain statements over `records`. The caller holds the lock.
Result<DashboardCharts> collect_counted_charts(HistoryDb& db, const std::string& today);
Result<DashboardCharts> collect_plain_charts(HistoryDb& db, const std::string& today);

// {today, days, hours, packers_today, packers_7_days}, each list of {label, count}.
nlohmann::ordered_json charts_to_json(const DashboardCharts& charts);

}  // namespace velkor
