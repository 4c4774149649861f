#pragma once
// Guessing the password from one address gets slow, then stops: after each
// failed login that address must wait longer before its next try (1 s,
// 2 s, 4 s … up to 30 s), and after ten failures it is refused for fifteen
// minutes. A success clears its record.
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace velkor {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFailuresBeforeLockout = 10;
  static constexpr std::chrono::seconds kLockout{15 * 60};
  static constexpr std::chrono::seconds kLongestWait{30};

  // Seconds the address must still wait; 0 when it may try now.
  long wait_seconds(const std::string& address);
  void failed(const std::string& address);
  void succeeded(const std::string& address);

 private:
  struct Record {
    int failures = 0;
    Clock::time_point next_try{};
    Clock::time_point last_failure{};
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Record> records_;
};

}  // namespace velkor
