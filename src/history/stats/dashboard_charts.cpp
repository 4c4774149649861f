/*
 * Builds the Dashboard's chart lists from one of two sources: the kept count tables or GROUP BY
 * statements over `records`. Both collectors go through days, hours, packers of today and packers
 * of the week in that order and return at the first failure, so the caller gets a complete set or
 * an error. Packer rows from either source pass through one function that merges and sorts them,
 * which keeps the two answers alike. The JSON step at the end copies the lists in the order they
 * already have.
 */
#include "history/stats/dashboard_charts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <tuple>

#include "history/history_db.h"
#include "history/sqlite_statement.h"
#include "history/stats/stats_counters.h"

namespace velkor {
namespace {

constexpr const char* kUnnamed = "ไม่ระบุ";

// Keeps the order of the groups: the day and hour charts use it as it stands, the packer charts
// sort afterwards.
std::vector<ChartCount> chart_counts(const std::vector<CountedGroup>& groups) {
  std::vector<ChartCount> out;
  out.reserve(groups.size());
  for (const CountedGroup& g : groups) out.push_back(ChartCount{g.key, g.records});
  return out;
}

// The statement must take two days as ?1 and ?2 and give a text column followed by an integer
// column. A range without rows gives an empty list, not a failure.
Result<std::vector<ChartCount>> plain_counts(HistoryDb& db, const char* sql, const std::string& first,
                                             const std::string& last) {
  auto st = Statement::prepare(db, sql);
  if (!st) return st.failure();
  if (auto b = st->bind(first, last); !b) return b.failure();
  std::vector<ChartCount> rows;
  Status read = each_row(*st, [&]() -> Status {
    auto row = st->columns<std::string, std::int64_t>();
    if (!row) return row.failure();
    rows.push_back(ChartCount{std::move(std::get<0>(*row)), std::get<1>(*row)});
    return success();
  });
  if (!read) return read.failure();
  return rows;
}

}  // namespace

// Goes through a count of days, so month ends and leap years come out right: one day before
// "2024-03-01" is "2024-02-29".
std::string local_day_before(const std::string& day, int days) {
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  char tail = 0;
  // Exactly three conversions must succeed: a fourth means that something follows the day. The
  // length check turns away short forms such as "2024-3-1", which sscanf alone would take.
  if (day.size() != 10 || std::sscanf(day.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3) return {};
  const std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  // A date such as 2023-02-30 has the right form but does not exist; without this check the
  // conversion to days would carry it over into March.
  if (!date.ok()) return {};
  const std::chrono::year_month_day before{std::chrono::sys_days{date} - std::chrono::days{days}};
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(before.year()),
                static_cast<unsigned>(before.month()), static_cast<unsigned>(before.day()));
  return out;
}

std::vector<ChartCount> packer_chart(std::vector<ChartCount> groups) {
  std::map<std::string, std::int64_t> by_label;
  // Adds up instead of assigning, because two groups can end under one label: an empty name with 3
  // clips and a typed 'ไม่ระบุ' with 2 become one entry of 5.
  for (ChartCount& g : groups) by_label[g.label.empty() ? std::string(kUnnamed) : std::move(g.label)] += g.count;
  std::vector<ChartCount> out;
  out.reserve(by_label.size());
  for (auto& [label, count] : by_label) out.push_back(ChartCount{label, count});
  // The map gave them in byte order already: a stable sort keeps it among equal counts.
  std::stable_sort(out.begin(), out.end(), [](const ChartCount& a, const ChartCount& b) { return a.count > b.count; });
  return out;
}

Result<DashboardCharts> collect_counted_charts(HistoryDb& db, const std::string& today) {
  DashboardCharts c;
  c.today = today;
  // Both ends of the range are included, hence one day less than the chart's length: 30 days
  // ending on "2024-03-30" begin on "2024-03-01".
  auto days = counted_days_between(db, local_day_before(today, kChartDays - 1), today);
  if (!days) return days.failure();
  c.days = chart_counts(*days);
  auto hours = counted_hours(db, today);
  if (!hours) return hours.failure();
  c.hours = chart_counts(*hours);
  auto packers_today = counted_packers_between(db, today, today);
  if (!packers_today) return packers_today.failure();
  c.packers_today = packer_chart(chart_counts(*packers_today));
  // Begins six days back, so that today is the seventh day. The query sums each packer over the
  // days, so a name comes once.
  auto packers_week = counted_packers_between(db, local_day_before(today, kChartPackerDays - 1), today);
  if (!packers_week) return packers_week.failure();
  c.packers_7_days = packer_chart(chart_counts(*packers_week));
  return c;
}

Result<DashboardCharts> collect_plain_charts(HistoryDb& db, const std::string& today) {
  DashboardCharts c;
  c.today = today;
  // GROUP BY 1 and ORDER BY 1 refer to the first result column, the day. Its "%Y-%m-%d" text sorts
  // in date order.
  auto days = plain_counts(db,
                           "SELECT substr(started_at, 1, 10), COUNT(*) FROM records "
                           "WHERE substr(started_at, 1, 10) BETWEEN ?1 AND ?2 GROUP BY 1 ORDER BY 1",
                           local_day_before(today, kChartDays - 1), today);
  if (!days) return days.failure();
  c.days = std::move(*days);
  // Characters 12 and 13 of started_at are the hour: "2024-03-30 14:05:09" gives "14". Passing
  // today as both ends limits the range to that one day.
  auto hours = plain_counts(db,
                            "SELECT substr(started_at, 12, 2), COUNT(*) FROM records "
                            "WHERE substr(started_at, 1, 10) BETWEEN ?1 AND ?2 GROUP BY 1 ORDER BY 1",
                            today, today);
  if (!hours) return hours.failure();
  c.hours = std::move(*hours);
  // Needs no ORDER BY, since packer_chart puts the rows in their final order.
  constexpr const char* kPackers =
      "SELECT operator, COUNT(*) FROM records WHERE substr(started_at, 1, 10) BETWEEN ?1 AND ?2 GROUP BY 1";
  auto packers_today = plain_counts(db, kPackers, today, today);
  if (!packers_today) return packers_today.failure();
  c.packers_today = packer_chart(std::move(*packers_today));
  auto packers_week = plain_counts(db, kPackers, local_day_before(today, kChartPackerDays - 1), today);
  if (!packers_week) return packers_week.failure();
  c.packers_7_days = packer_chart(std::move(*packers_week));
  return c;
}

namespace {
nlohmann::ordered_json counts_to_json(const std::vector<ChartCount>& rows) {
  // Starts as an array so that a chart without rows is written as [] and not as null.
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const ChartCount& r : rows) {
    nlohmann::ordered_json j;
    j["label"] = r.label;
    j["count"] = r.count;
    arr.push_back(std::move(j));
  }
  return arr;
}
}  // namespace

nlohmann::ordered_json charts_to_json(const DashboardCharts& c) {
  nlohmann::ordered_json j;
  j["today"] = c.today;
  j["days"] = counts_to_json(c.days);
  j["hours"] = counts_to_json(c.hours);
  j["packers_today"] = counts_to_json(c.packers_today);
  j["packers_7_days"] = counts_to_json(c.packers_7_days);
  return j;
}

}  // namespace velkor
