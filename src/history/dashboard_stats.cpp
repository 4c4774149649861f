#include "history/dashboard_stats.h"

#include <algorithm>

#include "history/sqlite_statement.h"

namespace velkor {
namespace {

// One group's figures, the columns every statistics statement starts with.
Result<StatsRow> stats_row(Statement& st) {
  auto row = st.columns<std::string, std::int64_t, std::int64_t, double>();
  if (!row) return row.failure();
  auto& [label, count, duration, size] = *row;
  return StatsRow{std::move(label), count, duration, size};
}

Result<std::vector<StatsRow>> stats_rows(HistoryDb& db, const char* sql) {
  auto st = Statement::prepare(db, sql);
  if (!st) return st.failure();
  std::vector<StatsRow> rows;
  Status read = each_row(*st, [&]() -> Status {
    auto row = stats_row(*st);
    if (!row) return row.failure();
    rows.push_back(std::move(*row));
    return success();
  });
  if (!read) return read.failure();
  return rows;
}

// Every packer's figures, the totals and the number of named packers from
// one pass over the packer index: the totals are the sums of the packers'
// sums. A named packer is a group of its own, so a group counts one when its
// largest name is not empty (only the unnamed group can hold none).
Status collect_packers(HistoryDb& db, DashboardStats& s) {
  auto st = Statement::prepare(db,
                               "SELECT COALESCE(NULLIF(operator, ''), 'ไม่ระบุ'), COUNT(*), "
                               "COALESCE(SUM(duration_sec), 0), COALESCE(SUM(file_size_mb), 0), MAX(operator) <> ''\n"
                               "FROM records\n"
                               "GROUP BY COALESCE(NULLIF(operator, ''), 'ไม่ระบุ')");
  if (!st) return st.failure();
  double total_size_mb = 0.0;
  Status read = each_row(*st, [&]() -> Status {
    auto row = stats_row(*st);
    if (!row) return row.failure();
    auto named = st->column_int(4);
    if (!named) return named.failure();
    s.total_records += row->count;
    s.total_duration_sec += row->total_duration_sec;
    total_size_mb += row->total_size_mb;
    s.unique_operators += *named;
    s.by_operator.push_back(std::move(*row));
    return success();
  });
  if (!read) return read;
  s.total_size_mb = round_to_tenth(total_size_mb);
  s.avg_duration_sec = s.total_records > 0 ? s.total_duration_sec / s.total_records : 0;
  // Busiest first, ties by name; the labels are the groups, so no two are equal.
  std::sort(s.by_operator.begin(), s.by_operator.end(), [](const StatsRow& a, const StatsRow& b) {
    return a.count != b.count ? a.count > b.count : a.label < b.label;
  });
  if (s.by_operator.size() > 10) s.by_operator.resize(10);
  return success();
}

}  // namespace

Result<DashboardStats> collect_dashboard_stats(HistoryDb& db, const std::string& today) {
  DashboardStats s;
  if (auto packers = collect_packers(db, s); !packers) return packers.failure();

  auto today_count = query_single_int(db, "SELECT COUNT(*) FROM records WHERE substr(started_at, 1, 10) = ?1", today);
  if (!today_count) return today_count.failure();
  s.today_records = *today_count;

  // Walks the day index from the newest day and stops after seven groups.
  auto by_day = stats_rows(db,
                           "SELECT substr(started_at, 1, 10), COUNT(*), COALESCE(SUM(duration_sec), 0), "
                           "COALESCE(SUM(file_size_mb), 0)\n"
                           "FROM records\n"
                           "GROUP BY substr(started_at, 1, 10)\n"
                           "ORDER BY substr(started_at, 1, 10) DESC\n"
                           "LIMIT 7");
  if (!by_day) return by_day.failure();
  s.by_day = std::move(*by_day);
  std::reverse(s.by_day.begin(), s.by_day.end());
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
  return j;
}

}  // namespace velkor
