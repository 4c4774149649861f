/*
 * Issues session tokens, remembers when they expire, and reads and writes the cookie that carries
 * them. open stores the token under its expiry time, valid looks it up on later requests, and
 * close removes it. The cookie functions touch no stored state, so signing out takes both close
 * and the expired cookie.
 */
#include "web/sign_in/session_store.h"

#include <sodium.h>

#include "evidence/sodium_ready.h"

namespace velkor {

std::string SessionStore::open() {
  unsigned char bytes[32];
  if (sodium_ready()) {
    randombytes_buf(bytes, sizeof bytes);
  } else {
    // The caller must treat an empty token as a failed login; valid refuses it too.
    return {};  // no randomness: no session
  }
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  // Clearing at each login keeps abandoned sessions from piling up.
  forget_expired(now);
  expiry_[hex] = now + lifetime_;
  return hex;
}

bool SessionStore::valid(const std::string& token) {
  if (token.empty()) return false;
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  auto it = expiry_.find(token);
  if (it == expiry_.end()) return false;
  // Use does not extend a session: the expiry set by open stands.
  if (it->second <= now) {
    expiry_.erase(it);
    return false;
  }
  return true;
}

void SessionStore::close(const std::string& token) {
  std::lock_guard lock(mutex_);
  expiry_.erase(token);
}

// The caller must hold mutex_.
void SessionStore::forget_expired(Clock::time_point now) {
  for (auto it = expiry_.begin(); it != expiry_.end();) {
    it = it->second <= now ? expiry_.erase(it) : std::next(it);
  }
}

std::optional<std::string> session_token_of(const std::string& cookie_header) {
  const std::string prefix = std::string(kSessionCookieName) + "=";
  std::size_t pos = 0;
  while (pos < cookie_header.size()) {
    while (pos < cookie_header.size() && (cookie_header[pos] == ' ' || cookie_header[pos] == ';')) ++pos;
    const std::size_t end = cookie_header.find(';', pos);
    const std::string pair = cookie_header.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // The prefix includes the equals sign, so a longer cookie name does not match. In "a=1;
    // velkor_session=ab" the first pair fails, the search resumes after the semicolon, skips the
    // space and returns "ab".
    if (pair.rfind(prefix, 0) == 0) return pair.substr(prefix.size());
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return std::nullopt;
}

std::string session_cookie(const std::string& token, std::chrono::seconds lifetime) {
  return std::string(kSessionCookieName) + "=" + token + "; Path=/; Max-Age=" + std::to_string(lifetime.count()) +
         "; HttpOnly; Secure; SameSite=Strict";
}

std::string expired_session_cookie() {
  // Name and path must equal those of session_cookie, or the browser would keep the old cookie.
  return std::string(kSessionCookieName) + "=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Strict";
}

}  // namespace velkor
