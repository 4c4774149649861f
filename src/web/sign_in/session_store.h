#pragma once
// Signed-in browsers: a random token per login, kept only in memory, that
// stops working after the session's lifetime (at most twelve hours) or at
// sign-out. A restart of the program signs everybody out.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace velkor {

inline constexpr const char* kSessionCookieName = "velkor_session";

class SessionStore {
 public:
  using Clock = std::chrono::steady_clock;
  explicit SessionStore(std::chrono::seconds lifetime) : lifetime_(lifetime) {}

  // A new session's token (64 hex digits).
  std::string open();
  bool valid(const std::string& token);
  void close(const std::string& token);
  std::chrono::seconds lifetime() const { return lifetime_; }

 private:
  void forget_expired(Clock::time_point now);

  std::chrono::seconds lifetime_;
  std::mutex mutex_;
  std::unordered_map<std::string, Clock::time_point> expiry_;
};

// The session token in a Cookie header, if any.
std::optional<std::string> session_token_of(const std::string& cookie_header);

// The Set-Cookie value of a session: HttpOnly, Secure, SameSite=Strict.
std::string session_cookie(const std::string& token, std::chrono::seconds lifetime);
// Its removal at sign-out.
std::string expired_session_cookie();

}  // namespace velkor
