#include "history/dashboard_stats.h"

#include <algorithm>
#include <optional>

#include "history/stats_counters.h"

namespace velkor {
namespace {

// Sizes are kept as whole millionths of a megabyte, so 12345678 becomes 12.345678. The result
// stays unrounded.
StatsRow stats_row(const CountedGroup& g, std::string label) {
  return StatsRow{std::move(label), g.records, g.duration_sec, static_cast<double>(g.size_micro_mb) / 1e6};
}

// The totals, the number of named packers and the ten busiest from the
// per-packer counts: the totals are the sums of the packers' sums. An empty
// name and a packer who typed 'ไม่ระบุ' share that label, as in a GROUP BY
// of the label.
Status collect_packers(HistoryDb& db, DashboardStats& s) {
  auto packers = counted_packers(db);
  if (!packers) return packers.failure();
  const std::string unnamed = "ไม่ระบุ";
  std::int64_t size_micro_mb = 0;
  std::optional<CountedGroup> unnamed_group;
  for (const CountedGroup& g : *packers) {
    s.total_records += g.records;
    s.total_duration_sec += g.duration_sec;
    size_micro_mb += g.size_micro_mb;
    // A typed 'ไม่ระบุ' counts as a name here and only the empty key does not, matching the
    // COUNT(DISTINCT operator) of the plain path.
    if (!g.key.empty()) ++s.unique_operators;
    // Both keys go into one group: 3 records without a name and 2 under the typed label become a
    // single row of 5.
    if (g.key.empty() || g.key == unnamed) {
      if (!unnamed_group) {
        unnamed_group.emplace();
        unnamed_group->key = unnamed;
      }
      unnamed_group->records += g.records;
      unnamed_group->duration_sec += g.duration_sec;
      unnamed_group->size_micro_mb += g.size_micro_mb;
    } else {
      s.by_operator.push_back(stats_row(g, g.key));
    }
  }
  // Added before the sort, so the unnamed group competes for a place among the ten like any other.
  if (unnamed_group) s.by_operator.push_back(stats_row(*unnamed_group, unnamed));
  // Rounded once, on the full sum. Three packers with 0.04 MB each make 0.12 and show as 0.1,
  // where rounding each of them first would give 0.
  s.total_size_mb = round_to_tenth(static_cast<double>(size_micro_mb) / 1e6);
  // Whole-number division drops the fraction, so 100 seconds over 3 records give 33. An empty
  // history gives 0 instead of dividing by zero.
  s.avg_duration_sec = s.total_records > 0 ? s.total_duration_sec / s.total_records : 0;
  // Busiest first, ties by name in byte order; the labels are the groups,
  // so no two are equal.
  std::sort(s.by_operator.begin(), s.by_operator.end(), [](const StatsRow& a, const StatsRow& b) {
    return a.count != b.count ? a.count > b.count : a.label < b.label;
  });
  // Cut only after sorting, and after the totals were summed, so the totals still cover packers
  // who are not listed.
  if (s.by_operator.size() > 10) s.by_operator.resize(10);
  return success();
}

}  // namespace

Result<DashboardStats> collect_dashboard_stats(HistoryDb& db, const std::string& today) {
  DashboardStats s;
  if (auto packers = collect_packers(db, s); !packers) return packers.failure();
  auto today_count = counted_day_records(db, today);
  if (!today_count) return today_count.failure();
  s.today_records = *today_count;
  auto days = counted_recent_days(db, 7);
  if (!days) return days.failure();
  for (auto it = days->rbegin(); it != days->rend(); ++it) s.by_day.push_back(stats_row(*it, it->key));
  return s;
}

namespace {
nlohmann::ordered_json rows_to_json(const std::vector<StatsRow>& rows) {
  // Made an array explicitly, so that no rows give [] and not null.
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& r : rows) {
    nlohmann::ordered_json j;
    j["label"] = r.label;
    j["count"] = r.count;
    j["total_duration_sec"] = r.total_duration_sec;
    j["total_size_mb"] = r.total_size_mb;
    arr.push_back(std::move(j));
  }
  return arr;
}
}  // namespace

// ordered_json writes keys in the order they are assigned, so moving these lines changes the
// output.
nlohmann::ordered_json stats_to_json(const DashboardStats& s) {
  nlohmann::ordered_json j;
  j["total_records"] = s.total_records;
  j["today_records"] = s.today_records;
  j["total_duration_sec"] = s.total_duration_sec;
  j["total_size_mb"] = s.total_size_mb;
  j["avg_duration_sec"] = s.avg_duration_sec;
  j["unique_operators"] = s.unique_operators;
  j["by_operator"] = rows_to_json(s.by_operator);
  j["by_day"] = rows_to_json(s.by_day);
  return j;
}

}  // namespace velkor
