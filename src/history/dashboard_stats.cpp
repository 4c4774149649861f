#include "history/dashboard_stats.h"

#include <algorithm>

#include "history/sqlite_statement.h"

namespace velkor {
namespace {

Result<std::vector<StatsRow>> stats_rows(HistoryDb& db, const char* sql) {
  Statement st(db, sql);
  if (!st.prepared()) return fail(st.prepare_error());
  std::vector<StatsRow> rows;
  for (;;) {
    auto more = st.step();
    if (!more) return more.failure();
    if (!*more) break;
    auto label = st.column_text(0);
    auto count = st.column_int(1);
    auto duration = st.column_int(2);
    auto size = st.column_real(3);
    if (!label) return label.failure();
    if (!count) return count.failure();
    if (!duration) return duration.failure();
    if (!size) return size.failure();
    rows.push_back(StatsRow{std::move(*label), *count, *duration, *size});
  }
  return rows;
}

}  // namespace

Result<DashboardStats> collect_dashboard_stats(HistoryDb& db, const std::string& today) {
  DashboardStats s;
  {
    Statement st(db,
                 "SELECT COUNT(*), COALESCE(SUM(duration_sec), 0), COALESCE(SUM(file_size_mb), 0)\n"
                 "FROM records");
    if (!st.prepared()) return fail(st.prepare_error());
    auto row = st.step();
    if (!row) return row.failure();
    if (!*row) return fail("query returned no rows");
    auto count = st.column_int(0);
    auto duration = st.column_int(1);
    auto size = st.column_real(2);
    if (!count) return count.failure();
    if (!duration) return duration.failure();
    if (!size) return size.failure();
    s.total_records = *count;
    s.total_duration_sec = *duration;
    s.total_size_mb = round_to_tenth(*size);
    s.avg_duration_sec = s.total_records > 0 ? s.total_duration_sec / s.total_records : 0;
  }
  {
    Statement st(db, "SELECT COUNT(*) FROM records WHERE substr(started_at, 1, 10) = ?1");
    if (!st.prepared()) return fail(st.prepare_error());
    if (auto b = st.bind_text(1, today); !b) return b.failure();
    auto row = st.step();
    if (!row) return row.failure();
    if (!*row) return fail("query returned no rows");
    auto count = st.column_int(0);
    if (!count) return count.failure();
    s.today_records = *count;
  }
  auto packers = query_single_int(db, "SELECT COUNT(DISTINCT operator) FROM records WHERE operator <> ''");
  if (!packers) return packers.failure();
  s.unique_operators = *packers;

  auto by_operator = stats_rows(db,
                                "SELECT COALESCE(NULLIF(operator, ''), 'ไม่ระบุ'), COUNT(*), "
                                "COALESCE(SUM(duration_sec), 0), COALESCE(SUM(file_size_mb), 0)\n"
                                "FROM records\n"
                                "GROUP BY COALESCE(NULLIF(operator, ''), 'ไม่ระบุ')\n"
                                "ORDER BY COUNT(*) DESC, 1 ASC\n"
                                "LIMIT 10");
  if (!by_operator) return by_operator.failure();
  s.by_operator = std::move(*by_operator);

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
