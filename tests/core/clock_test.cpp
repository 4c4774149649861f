// Local time texts: RFC 3339 with the local offset and the 3/6/9-digit fraction.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "test_support.h"

namespace velkor::testing {
namespace {

// All rows are the same second, 07:03:07 UTC. The fraction grows in steps of three digits, so
// 123,456,700 ns needs all nine, and St John's at -03:30 gives 03:33:07.
TEST(ClockTest, Rfc3339Local) {
  struct Case {
    const char* tz;
    std::int64_t nanos;
    const char* expected;
  };
  const Case cases[] = {
      {"Asia/Bangkok", 0, "2025-01-31T14:03:07+07:00"},
      {"Asia/Bangkok", 123'000'000, "2025-01-31T14:03:07.123+07:00"},
      {"Asia/Bangkok", 123'456'000, "2025-01-31T14:03:07.123456+07:00"},
      {"Asia/Bangkok", 123'456'700, "2025-01-31T14:03:07.123456700+07:00"},
      {"Asia/Bangkok", 1, "2025-01-31T14:03:07.000000001+07:00"},
      {"UTC", 0, "2025-01-31T07:03:07+00:00"},
      {"America/St_Johns", 5'000'000, "2025-01-31T03:33:07.005-03:30"},
  };
  for (const auto& c : cases) {
    // The zone must be set before the conversion, and it outlasts the loop, hence the return to
    // Bangkok below.
    set_time_zone(c.tz);
    auto local = to_local_time(utc_time_point(2025, 1, 31, 7, 3, 7, c.nanos));
    ASSERT_TRUE(local);
    EXPECT_EQ(rfc3339_local(*local), c.expected) << c.tz;
  }
  set_time_zone("Asia/Bangkok");
}

TEST(ClockTest, LocalDateAfterMidnightAndUnixMillis) {
  set_time_zone("Asia/Bangkok");
  const auto t = utc_time_point(2025, 1, 30, 17, 0, 5, 123'999'999);  // 00:00:05 on the 31st in Bangkok
  auto local = to_local_time(t);
  ASSERT_TRUE(local);
  EXPECT_EQ(format_local(*local, "%Y-%m-%d"), "2025-01-31");
  // Milliseconds are cut, not rounded: 123,999,999 ns counts as 123 ms, not 124.
  EXPECT_EQ(unix_millis(t), 1738256405123);
}

}  // namespace
}  // namespace velkor::testing
