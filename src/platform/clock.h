#pragma once
// The one source of "now" for everything that reads the time, and the local
// time conversions built on the process's time zone (TZ on Linux), so tests
// can fix both the instant and the zone.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace velkor {

using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint now() const override;
};

// A clock that answers a set instant; for tests and tools.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(TimePoint at) : at_(at) {}
  TimePoint now() const override { return at_; }
  void set(TimePoint at) { at_ = at; }

 private:
  TimePoint at_;
};

const Clock& system_clock();

// An instant seen in the local time zone.
struct LocalTime {
  TimePoint instant;
  std::tm fields{};             // broken-down local time
  long utc_offset_seconds = 0;  // east of UTC is positive
  std::int64_t nanosecond = 0;  // fraction of the second, 0..999999999
};

// Nothing when the instant cannot be represented as a local calendar time.
std::optional<LocalTime> to_local_time(TimePoint instant);

// strftime over the local fields ("%Y-%m-%d", "%Y%m%d-%H%M%S", ...).
std::string format_local(const LocalTime& t, const char* pattern);

// RFC 3339 with the local offset, never "Z"; a fraction of 3, 6 or 9 digits
// only when the second has one: 2025-01-31T14:03:07.123456700+07:00.
std::string rfc3339_local(const LocalTime& t);

std::int64_t unix_millis(TimePoint instant);

// Seconds since the epoch for a UTC civil date and time (for tests and seeds).
TimePoint utc_time_point(int year, int month, int day, int hour, int minute, int second, std::int64_t nanos = 0);

}  // namespace velkor
