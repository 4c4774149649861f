/*
 * Gathers the Dashboard's figures by one of two routes. When all the kept count tables exist,
 * totals, packers, days and charts come from them; otherwise the same figures are computed from
 * `records`, charts included. Either route returns at its first failure and leaves the charts
 * unset when today is empty. The counted route adds sizes as whole millionths of a megabyte and
 * turns them into megabytes only for output. The JSON step then writes the result, with the charts
 * only if they were set.
 */
#include "history/stats/dashboard_stats.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "history/sqlite_statement.h"
#include "history/stats/stats_counters.h"

namespace velkor {
namespace {

// The size turns from whole millionths into megabytes here: 12500000 becomes 12.5. It stays
// unrounded, as in the rows of the plain statements.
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
  // Stays unset when no packer falls under the shared label, so that no row with zero clips is
  // listed.
  std::optional<CountedGroup> unnamed_group;
  for (const CountedGroup& g : *packers) {
    s.total_records += g.records;
    s.total_duration_sec += g.duration_sec;
    size_micro_mb += g.size_micro_mb;
    // Counts stored names, not labels: a typed 'ไม่ระบุ' is counted here although it shares its
    // row with the empty name. The plain route's COUNT(DISTINCT operator) does the same.
    if (!g.key.empty()) ++s.unique_operators;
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
  if (unnamed_group) s.by_operator.push_back(stats_row(*unnamed_group, unnamed));
  // Rounded once, from the exact sum; adding up sizes already rounded per packer could drift from
  // the true total.
  s.total_size_mb = round_to_tenth(static_cast<double>(size_micro_mb) / 1e6);
  // Whole seconds, the remainder dropped: 100 seconds over 3 records give 33. The test avoids a
  // division by zero on an empty history.
  s.avg_duration_sec = s.total_records > 0 ? s.total_duration_sec / s.total_records : 0;
  // Busiest first, ties by name in byte order; the labels are the groups,
  // so no two are equal.
  std::sort(s.by_operator.begin(), s.by_operator.end(), [](const StatsRow& a, const StatsRow& b) {
    return a.count != b.count ? a.count > b.count : a.label < b.label;
  });
  // Cut only after the sort, and after the totals have taken in every packer, so the totals can
  // exceed the sum of the rows shown.
  if (s.by_operator.size() > 10) s.by_operator.resize(10);
  return success();
}

// The statement must give label, count, seconds and megabytes in this order, since the columns are
// read by position. Rows keep the statement's order.
Result<std::vector<StatsRow>> plain_rows(HistoryDb& db, const char* sql) {
  auto st = Statement::prepare(db, sql);
  if (!st) return st.failure();
  std::vector<StatsRow> rows;
  Status read = each_row(*st, [&]() -> Status {
    auto row = st->columns<std::string, std::int64_t, std::int64_t, double>();
    if (!row) return row.failure();
    auto& [label, count, duration, size] = *row;
    rows.push_back(StatsRow{std::move(label), count, duration, size});
    return success();
  });
  if (!read) return read.failure();
  return rows;
}

// The figures through the five plain statements over `records`, while the
// kept counts are still being built: the same answer, at the cost of reading
// the table.
Result<DashboardStats> collect_plain_stats(HistoryDb& db, const std::string& today) {
  DashboardStats s;
  // An aggregate without GROUP BY gives one row even for an empty table, but its sums would then
  // be NULL; COALESCE makes them 0.
  auto totals = query_row<std::int64_t, std::int64_t, double>(
      db, "SELECT COUNT(*), COALESCE(SUM(duration_sec), 0), COALESCE(SUM(file_size_mb), 0)\nFROM records");
  if (!totals) return totals.failure();
  double size_mb = 0.0;
  // The first dereference opens the Result, the second the optional row inside it.
  if (*totals) std::tie(s.total_records, s.total_duration_sec, size_mb) = **totals;
  s.total_size_mb = round_to_tenth(size_mb);
  s.avg_duration_sec = s.total_records > 0 ? s.total_duration_sec / s.total_records : 0;
  auto today_count = query_single_int(db, "SELECT COUNT(*) FROM records WHERE substr(started_at, 1, 10) = ?1", today);
  if (!today_count) return today_count.failure();
  s.today_records = *today_count;
  auto packers = query_single_int(db, "SELECT COUNT(DISTINCT operator) FROM records WHERE operator <> ''");
  if (!packers) return packers.failure();
  s.unique_operators = *packers;
  // An empty name becomes NULL and then the label, so it groups with a typed 'ไม่ระบุ'. The second
  // sort key settles ties, and with them which packers fall within the limit of ten.
  auto by_operator = plain_rows(db,
                                "SELECT COALESCE(NULLIF(operator, ''), 'ไม่ระบุ'), COUNT(*), "
                                "COALESCE(SUM(duration_sec), 0), COALESCE(SUM(file_size_mb), 0)\nFROM records\n"
                                "GROUP BY COALESCE(NULLIF(operator, ''), 'ไม่ระบุ')\nORDER BY COUNT(*) DESC, 1 ASC\n"
                                "LIMIT 10");
  if (!by_operator) return by_operator.failure();
  s.by_operator = std::move(*by_operator);
  // Newest first, because LIMIT must keep the latest seven days; the oldest would remain
  // otherwise.
  auto by_day = plain_rows(db,
                           "SELECT substr(started_at, 1, 10), COUNT(*), COALESCE(SUM(duration_sec), 0), "
                           "COALESCE(SUM(file_size_mb), 0)\nFROM records\nGROUP BY substr(started_at, 1, 10)\n"
                           "ORDER BY substr(started_at, 1, 10) DESC\nLIMIT 7");
  if (!by_day) return by_day.failure();
  // Turned round to run from oldest to newest.
  s.by_day.assign(by_day->rbegin(), by_day->rend());
  return s;
}

}  // namespace

// The choice of route is made once, and the charts follow it, because collect_counted_charts reads
// tables that do not all exist until the counts are finished.
Result<DashboardStats> collect_dashboard_stats(HistoryDb& db, const std::string& today) {
  auto counted = stats_counters_ready(db);
  if (!counted) return counted.failure();
  if (!*counted) {
    auto plain = collect_plain_stats(db, today);
    // A failure and an answer without charts leave the same way: without a today there is no range
    // to draw.
    if (!plain || today.empty()) return plain;
    auto charts = collect_plain_charts(db, today);
    if (!charts) return charts.failure();
    plain->charts = std::move(*charts);
    return plain;
  }
  DashboardStats s;
  if (auto packers = collect_packers(db, s); !packers) return packers.failure();
  // A day without a row in the counts gives 0, not a failure.
  auto today_count = counted_day_records(db, today);
  if (!today_count) return today_count.failure();
  s.today_records = *today_count;
  auto days = counted_recent_days(db, 7);
  if (!days) return days.failure();
  // The days come newest first, so walking backwards lists them oldest first, as the plain route
  // does.
  for (auto it = days->rbegin(); it != days->rend(); ++it) s.by_day.push_back(stats_row(*it, it->key));
  if (today.empty()) return s;
  auto charts = collect_counted_charts(db, today);
  if (!charts) return charts.failure();
  s.charts = std::move(*charts);
  return s;
}

namespace {
nlohmann::ordered_json rows_to_json(const std::vector<StatsRow>& rows) {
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
  // Without charts the key is left out altogether, not written as null.
  if (s.charts) j["charts"] = charts_to_json(*s.charts);
  return j;
}

}  // namespace velkor
