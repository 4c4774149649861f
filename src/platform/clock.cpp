/*
 * Reads the system clock and turns instants into local calendar fields, text and numbers. An
 * instant goes through to_local_time once, and the LocalTime it yields carries the fields, offset
 * and fraction that the formatters then print without looking at the time zone again. Fractions
 * and milliseconds are rounded toward the earlier time, so instants before 1970 stay in order.
 */
#include "platform/clock.h"

#include <array>
#include <cstdio>

namespace velkor {

TimePoint SystemClock::now() const {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

const Clock& system_clock() {
  static const SystemClock kClock;
  return kClock;
}

std::optional<LocalTime> to_local_time(TimePoint instant) {
  using namespace std::chrono;
  const auto since = instant.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  auto nanos = (since - secs).count();
  // A quarter second before the epoch is cut to 0 s with -250000000 ns left over; this makes it -1
  // s and 750000000 ns, which keeps the fraction in its range.
  if (nanos < 0) {  // floor toward the earlier second for instants before 1970
    secs -= seconds(1);
    nanos += 1'000'000'000;
  }
  const auto tt = static_cast<std::time_t>(secs.count());
  LocalTime out;
  out.instant = instant;
  out.nanosecond = nanos;
#ifdef _WIN32
  if (localtime_s(&out.fields, &tt) != 0) return std::nullopt;
  long bias = 0;
  _get_timezone(&bias);
  // The bias counts seconds west of UTC, so its sign is turned: UTC+7 gives -25200 and becomes
  // 25200.
  out.utc_offset_seconds = -bias + (out.fields.tm_isdst > 0 ? 3600 : 0);
#else
  if (localtime_r(&tt, &out.fields) == nullptr) return std::nullopt;
  out.utc_offset_seconds = out.fields.tm_gmtoff;
#endif
  return out;
}

std::string format_local(const LocalTime& t, const char* pattern) {
  std::array<char, 128> buf{};
  // strftime answers 0 when the text does not fit the buffer, and the result is then empty.
  const std::size_t n = std::strftime(buf.data(), buf.size(), pattern, &t.fields);
  return std::string(buf.data(), n);
}

std::string rfc3339_local(const LocalTime& t) {
  std::string out = format_local(t, "%Y-%m-%dT%H:%M:%S");
  std::array<char, 32> frac{};
  if (t.nanosecond != 0) {
    // The shortest form that loses nothing is chosen: 120000000 ns prints .120, 123456000 prints
    // .123456, and 123456700 needs all nine digits.
    if (t.nanosecond % 1'000'000 == 0) {
      std::snprintf(frac.data(), frac.size(), ".%03lld", static_cast<long long>(t.nanosecond / 1'000'000));
    } else if (t.nanosecond % 1'000 == 0) {
      std::snprintf(frac.data(), frac.size(), ".%06lld", static_cast<long long>(t.nanosecond / 1'000));
    } else {
      std::snprintf(frac.data(), frac.size(), ".%09lld", static_cast<long long>(t.nanosecond));
    }
    out += frac.data();
  }
  const long off = t.utc_offset_seconds;
  // The sign is printed on its own, so hours and minutes must both be positive: -12600 becomes
  // -03:30.
  const long abs_off = off < 0 ? -off : off;
  std::array<char, 48> zone{};
  std::snprintf(zone.data(), zone.size(), "%c%02ld:%02ld", off < 0 ? '-' : '+', abs_off / 3600, (abs_off % 3600) / 60);
  out += zone.data();
  return out;
}

std::int64_t unix_millis(TimePoint instant) {
  // A plain cast would round toward zero; floor takes half a millisecond before the epoch to -1.
  return std::chrono::floor<std::chrono::milliseconds>(instant.time_since_epoch()).count();
}

TimePoint utc_time_point(int year, int month, int day, int hour, int minute, int second, std::int64_t nanos) {
  using namespace std::chrono;
  const sys_days d = year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                    std::chrono::day{static_cast<unsigned>(day)}};
  // The parts are added as durations, so hour 24 rolls over to the next day.
  return TimePoint{d.time_since_epoch()} + hours{hour} + minutes{minute} + seconds{second} + nanoseconds{nanos};
}

}  // namespace velkor
