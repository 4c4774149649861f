#pragma once
// Dashboard figures kept by counts against those of the plain statements on
// the same rows (locally and on the shared server).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "history/record.h"
#include "history/stats/dashboard_stats.h"

namespace velkor::testing {

// The rounded total size. The plain SUM adds binary fractions, so a total
// that is exactly a half tenth (634.85) can come out a hair below it and
// round down; the kept counts add exactly and round it away from zero.
inline void expect_same_total(double kept, double plain_sum, const std::string& when) {
  const double tenths = plain_sum * 10;
  if (std::abs(tenths - std::floor(tenths) - 0.5) < 1e-6) {
    EXPECT_NEAR(kept, (std::floor(tenths) + 1) / 10, 1e-9) << when;
  } else {
    EXPECT_EQ(kept, round_to_tenth(plain_sum)) << when;
  }
}

// Sizes summed in another order may differ in their last bits; every other
// figure is exact.
inline void expect_same_rows(const std::vector<StatsRow>& kept, const std::vector<StatsRow>& plain, const char* what,
                             const std::string& when) {
  ASSERT_EQ(kept.size(), plain.size()) << what << " " << when;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].label, plain[i].label) << what << " " << i << " " << when;
    EXPECT_EQ(kept[i].count, plain[i].count) << what << " " << i << " " << when;
    EXPECT_EQ(kept[i].total_duration_sec, plain[i].total_duration_sec) << what << " " << i << " " << when;
    EXPECT_NEAR(kept[i].total_size_mb, plain[i].total_size_mb, 1e-6) << what << " " << i << " " << when;
  }
}

inline void expect_same_figures(const DashboardStats& kept, const DashboardStats& plain, const std::string& when) {
  EXPECT_EQ(kept.total_records, plain.total_records) << when;
  EXPECT_EQ(kept.today_records, plain.today_records) << when;
  EXPECT_EQ(kept.total_duration_sec, plain.total_duration_sec) << when;
  expect_same_total(kept.total_size_mb, plain.total_size_mb, when);
  EXPECT_EQ(kept.avg_duration_sec, plain.avg_duration_sec) << when;
  EXPECT_EQ(kept.unique_operators, plain.unique_operators) << when;
  expect_same_rows(kept.by_operator, plain.by_operator, "by_operator", when);
  expect_same_rows(kept.by_day, plain.by_day, "by_day", when);
}

inline void expect_same_chart(const std::vector<ChartCount>& kept, const std::vector<ChartCount>& plain,
                              const char* what, const std::string& when) {
  ASSERT_EQ(kept.size(), plain.size()) << what << " " << when;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].label, plain[i].label) << what << " " << i << " " << when;
    EXPECT_EQ(kept[i].count, plain[i].count) << what << " " << i << " " << when;
  }
}

inline void expect_same_charts(const DashboardCharts& kept, const DashboardCharts& plain, const std::string& when) {
  EXPECT_EQ(kept.today, plain.today) << when;
  expect_same_chart(kept.days, plain.days, "days", when);
  expect_same_chart(kept.hours, plain.hours, "hours", when);
  expect_same_chart(kept.packers_today, plain.packers_today, "packers_today", when);
  expect_same_chart(kept.packers_7_days, plain.packers_7_days, "packers_7_days", when);
}

}  // namespace velkor::testing
