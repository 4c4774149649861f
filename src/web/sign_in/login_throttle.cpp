/*
 * Counts failed logins per address and works out when the next try is allowed. The caller asks
 * wait_seconds before checking a password, then reports the outcome through failed or succeeded.
 */
#include "web/sign_in/login_throttle.h"

#include <algorithm>

namespace velkor {

long LoginThrottle::wait_seconds(const std::string& address) {
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  auto it = records_.find(address);
  if (it == records_.end()) return 0;
  // An address quiet for the lockout's length starts afresh.
  if (now - it->second.last_failure >= kLockout) {
    records_.erase(it);
    return 0;
  }
  if (it->second.next_try <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::seconds>(it->second.next_try - now);
  // Rounded up, so 0.2 s left is answered as 1; 0 would mean that a try is allowed.
  return std::max<long>(1, static_cast<long>(left.count()));
}

void LoginThrottle::failed(const std::string& address) {
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  Record& r = records_[address];
  r.failures += 1;
  r.last_failure = now;
  if (r.failures >= kFailuresBeforeLockout) {
    r.next_try = now + kLockout;
  } else {
    // The first failure gives 1 << 0 = 1 s and the fifth 16 s. The sixth gives 32 s, cut to 30.
    // Capping the shift at 5 keeps it small however high the count goes.
    const auto wait = std::chrono::seconds(1L << std::min(r.failures - 1, 5));
    r.next_try = now + std::min<std::chrono::seconds>(wait, kLongestWait);
  }
}

void LoginThrottle::succeeded(const std::string& address) {
  std::lock_guard lock(mutex_);
  records_.erase(address);
}

}  // namespace velkor
