// dashboard_stats: totals, today by local date, packers and days.
#include <gtest/gtest.h>

#include "history/history_db.h"
#include "test_support.h"

namespace velkor::testing {
namespace {

class DashboardTest : public AppFixture {
 protected:
  // Order number and path are fixed because these tests look only at time, packer, duration and
  // size. A failed ASSERT here leaves add() but not the test that called it. The lock ends with
  // the function, before any command is called.
  void add(const std::string& started_at, const std::string& op, std::int64_t duration, double size) {
    auto db = state_->db.lock();
    ASSERT_TRUE(insert_record(*db, NewRecord{"O", "/o", started_at, duration, size, "scanner", op}));
  }
};

TEST_F(DashboardTest, EmptyTable) {
  // Comparing the raw text also pins the order of the keys and the 0.0 of an empty total. With no
  // rows the average is 0, not a division by zero, and the charts still name today.
  EXPECT_EQ(call("dashboard_stats").text,
            R"({"total_records":0,"today_records":0,"total_duration_sec":0,"total_size_mb":0.0,)"
            R"("avg_duration_sec":0,"unique_operators":0,"by_operator":[],"by_day":[],)"
            R"("charts":{"today":"2024-05-23","days":[],"hours":[],"packers_today":[],"packers_7_days":[]}})");
}

// Whole answers, where the totals come from the packers' groups: one day,
// and two rows either side of midnight whose packers share the unnamed label
// (an empty name and a packer who typed the label itself).
TEST_F(DashboardTest, WholeAnswers) {
  struct Row {
    const char* started_at;
    const char* op;
    std::int64_t duration;
    double size;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
    const char* answer;
  };
  // In the first case 30 seconds over 2 rows average 15, and the 20th is not today but within the
  // last 7 days. In the second, 0.25 + 0.5 = 0.75 shows as 0.8 in the total but stays 0.75 in the
  // packer's row. Both packers fall into one group of 2, and only the row after midnight reaches
  // the hours chart.
  const Case cases[] = {
      {"one day",
       {{"2024-05-20T09:00:00+07:00", "a", 10, 1.5}, {"2024-05-20T17:00:00+07:00", "b", 20, 2.5}},
       R"({"total_records":2,"today_records":0,"total_duration_sec":30,"total_size_mb":4.0,)"
       R"("avg_duration_sec":15,"unique_operators":2,"by_operator":[)"
       R"({"label":"a","count":1,"total_duration_sec":10,"total_size_mb":1.5},)"
       R"({"label":"b","count":1,"total_duration_sec":20,"total_size_mb":2.5}],)"
       R"("by_day":[{"label":"2024-05-20","count":2,"total_duration_sec":30,"total_size_mb":4.0}],)"
       R"("charts":{"today":"2024-05-23","days":[{"label":"2024-05-20","count":2}],"hours":[],"packers_today":[],)"
       R"("packers_7_days":[{"label":"a","count":1},{"label":"b","count":1}]}})"},
      {"across midnight",
       {{"2024-05-22T23:59:59+07:00", "", 5, 0.25}, {"2024-05-23T00:00:00+07:00", "ไม่ระบุ", 7, 0.5}},
       R"({"total_records":2,"today_records":1,"total_duration_sec":12,"total_size_mb":0.8,)"
       R"("avg_duration_sec":6,"unique_operators":1,"by_operator":[)"
       R"({"label":"ไม่ระบุ","count":2,"total_duration_sec":12,"total_size_mb":0.75}],)"
       R"("by_day":[{"label":"2024-05-22","count":1,"total_duration_sec":5,"total_size_mb":0.25},)"
       R"({"label":"2024-05-23","count":1,"total_duration_sec":7,"total_size_mb":0.5}],)"
       R"("charts":{"today":"2024-05-23","days":[{"label":"2024-05-22","count":1},{"label":"2024-05-23","count":1}],)"
       R"("hours":[{"label":"00","count":1}],"packers_today":[{"label":"ไม่ระบุ","count":1}],)"
       R"("packers_7_days":[{"label":"ไม่ระบุ","count":2}]}})"},
  };
  for (const Case& c : cases) {
    // Clears the rows of the case before, so that each answer stands for its own rows only.
    ASSERT_TRUE(ok("clear_history").is_number());
    for (const Row& r : c.rows) add(r.started_at, r.op, r.duration, r.size);
    EXPECT_EQ(call("dashboard_stats").text, c.answer) << c.name;
  }
}

TEST_F(DashboardTest, TotalsAverageRoundingAndToday) {
  // The clock is 23 May 2024 12:00 in Bangkok. 00:30 local is still today
  // although its UTC date is the 22nd.
  add("2024-05-23T00:30:00+07:00", "Somchai", 10, 6.1);
  add("2024-05-23T11:00:00+07:00", "somchai", 10, 6.1);
  // One second before local midnight, so it counts in the totals but not in today's 2 rows.
  add("2024-05-22T23:59:59+07:00", "", 11, 0.05);
  auto s = ok("dashboard_stats");
  EXPECT_EQ(s["total_records"], 3);
  EXPECT_EQ(s["today_records"], 2);
  EXPECT_EQ(s["total_duration_sec"], 31);
  // 31 seconds over 3 rows is 10.33, given as the whole number 10.
  EXPECT_EQ(s["avg_duration_sec"], 10);
  EXPECT_DOUBLE_EQ(s["total_size_mb"].get<double>(), 12.3);  // 12.25 rounds away from zero
  EXPECT_EQ(s["unique_operators"], 2);                       // case counts; empty does not
  // The nameless row has a group here although unique_operators leaves it out, hence 3 groups
  // against 2 packers. Each group has one row, so the labels decide the order: capital S sorts
  // before small s, and the Thai label after both.
  ASSERT_EQ(s["by_operator"].size(), 3u);
  EXPECT_EQ(s["by_operator"][0]["label"], "Somchai");
  EXPECT_EQ(s["by_operator"][2]["label"], "ไม่ระบุ");
  EXPECT_DOUBLE_EQ(s["by_operator"][2]["total_size_mb"].get<double>(), 0.05);  // rows are not rounded
}

TEST_F(DashboardTest, RoundingOfTheTotal) {
  // The pairs sit on either side of the half step. 12.25 and 0.05 lie on it and go up, where
  // rounding half to even would give 12.2 and 0.0.
  const std::pair<double, double> cases[] = {{12.24, 12.2}, {12.25, 12.3}, {0.04, 0.0}, {0.05, 0.1}};
  for (const auto& [total, expected] : cases) {
    ASSERT_TRUE(ok("clear_history").is_number());
    add("2024-05-20T10:00:00+07:00", "a", 1, total);
    EXPECT_DOUBLE_EQ(ok("dashboard_stats")["total_size_mb"].get<double>(), expected) << total;
  }
}

TEST_F(DashboardTest, TopTenPackersWithTiesByName) {
  for (int i = 0; i < 12; ++i) {
    const std::string name = std::string(1, static_cast<char>('L' - i));  // L, K, ..., A
    // L gets three rows and the other eleven names two each. The names are added from L down to A,
    // so the ascending order among ties cannot come from the order of insertion.
    for (int k = 0; k <= (i == 0 ? 2 : 1); ++k) add("2024-05-20T10:00:00+07:00", name, 1, 1.0);
  }
  auto rows = ok("dashboard_stats")["by_operator"];
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0]["label"], "L");  // three rows
  EXPECT_EQ(rows[0]["count"], 3);
  EXPECT_EQ(rows[1]["label"], "A");  // then two each, ascending names
  EXPECT_EQ(rows[9]["label"], "I");
}

TEST_F(DashboardTest, SevenMostRecentDaysOldestFirst) {
  // The gaps between these days are deliberate. All four must come back although they span nine
  // calendar days, so the limit counts days that have rows, and empty days are not filled in.
  for (int day : {1, 2, 5, 9}) add("2024-05-0" + std::to_string(day) + "T10:00:00+07:00", "a", 1, 1.0);
  auto days = ok("dashboard_stats")["by_day"];
  std::vector<std::string> labels;
  for (const auto& d : days) labels.push_back(d["label"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"2024-05-01", "2024-05-02", "2024-05-05", "2024-05-09"}));

  for (int day = 10; day <= 15; ++day) add("2024-05-" + std::to_string(day) + "T10:00:00+07:00", "a", 1, 1.0);
  days = ok("dashboard_stats")["by_day"];
  // There are now ten days with rows. The newest seven are the 9th to the 15th, so the 1st, 2nd
  // and 5th drop out, and the oldest one kept comes first.
  ASSERT_EQ(days.size(), 7u);
  EXPECT_EQ(days[0]["label"], "2024-05-09");
  EXPECT_EQ(days[6]["label"], "2024-05-15");
}

}  // namespace
}  // namespace velkor::testing
