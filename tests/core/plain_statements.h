#pragma once
// The seed's plain statements over `records`, the reference answers that the
// search through the trigram index and the dashboard from the kept counts
// must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "history/history_db.h"
#include "history/sqlite_statement.h"
#include "history/stats/dashboard_stats.h"

namespace velkor::testing {

// The history query as it was before the index: the reference answer.
inline std::vector<std::int64_t> plain_query(HistoryDb& db, const HistoryFilter& f) {
  std::string sql =
      "SELECT id, order_no, file_path, started_at, duration_sec, file_size_mb, scan_method, operator\n"
      "FROM records WHERE 1=1";
  std::vector<std::string> params;
  if (!f.query.empty()) {
    sql += " AND order_no LIKE ?";
    params.push_back("%" + f.query + "%");
  }
  if (!f.dateFrom.empty()) {
    sql += " AND date(started_at) >= date(?)";
    params.push_back(f.dateFrom);
  }
  if (!f.dateTo.empty()) {
    sql += " AND date(started_at) <= date(?)";
    params.push_back(f.dateTo);
  }
  sql += " ORDER BY started_at DESC LIMIT 1000";
  auto st = Statement::prepare(db, sql);
  EXPECT_TRUE(st) << st.error();
  for (std::size_t i = 0; i < params.size(); ++i) EXPECT_TRUE(st->bind_text(static_cast<int>(i + 1), params[i]));
  std::vector<std::int64_t> ids;
  EXPECT_TRUE(each_row(*st, [&]() -> Status {
    ids.push_back(*st->column_int(0));
    return success();
  }));
  return ids;
}

// The figures as the plain statements give them: the reference.
inline DashboardStats plain_stats(HistoryDb& db, const std::string& today) {
  DashboardStats s;
  auto totals = query_row<std::int64_t, std::int64_t, double>(
      db, "SELECT COUNT(*), COALESCE(SUM(duration_sec), 0), COALESCE(SUM(file_size_mb), 0) FROM records");
  EXPECT_TRUE(totals && *totals);
  std::tie(s.total_records, s.total_duration_sec, s.total_size_mb) = **totals;  // rounded where compared
  s.avg_duration_sec = s.total_records > 0 ? s.total_duration_sec / s.total_records : 0;
  s.today_records = *query_single_int(db, "SELECT COUNT(*) FROM records WHERE substr(started_at, 1, 10) = ?1", today);
  s.unique_operators = *query_single_int(db, "SELECT COUNT(DISTINCT operator) FROM records WHERE operator <> ''");
  const auto rows = [&](const char* sql) {
    std::vector<StatsRow> out;
    auto st = Statement::prepare(db, sql);
    EXPECT_TRUE(st) << st.error();
    EXPECT_TRUE(each_row(*st, [&]() -> Status {
      auto r = st->columns<std::string, std::int64_t, std::int64_t, double>();
      if (!r) return r.failure();
      out.push_back(StatsRow{std::get<0>(*r), std::get<1>(*r), std::get<2>(*r), std::get<3>(*r)});
      return success();
    }));
    return out;
  };
  s.by_operator = rows(
      "SELECT COALESCE(NULLIF(operator, ''), 'ไม่ระบุ'), COUNT(*), COALESCE(SUM(duration_sec), 0), "
      "COALESCE(SUM(file_size_mb), 0)\nFROM records\nGROUP BY COALESCE(NULLIF(operator, ''), 'ไม่ระบุ')\n"
      "ORDER BY COUNT(*) DESC, 1 ASC\nLIMIT 10");
  s.by_day = rows(
      "SELECT substr(started_at, 1, 10), COUNT(*), COALESCE(SUM(duration_sec), 0), COALESCE(SUM(file_size_mb), 0)\n"
      "FROM records\nGROUP BY substr(started_at, 1, 10)\nORDER BY substr(started_at, 1, 10) DESC\nLIMIT 7");
  std::reverse(s.by_day.begin(), s.by_day.end());
  return s;
}

}  // namespace velkor::testing
