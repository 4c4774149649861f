#include "shared_history/tls_failure.h"

#include <string_view>

namespace velkor {
namespace {

struct Reason {
  std::string_view libpq;  // a part of libpq's (or OpenSSL's) message
  const char* thai;
};

// The most telling first: OpenSSL's own reason comes after libpq's prefix.
constexpr Reason kReasons[] = {
    {"does not match host name", kTlsWrongHostMessage},
    {"certificate has expired", kTlsExpiredMessage},
    {"certificate is not yet valid", kTlsExpiredMessage},
    {"certificate verify failed", kTlsNotVerifiedMessage},
    {"root certificate file", kTlsNoRootMessage},
    {"server does not support SSL", kTlsOffAtServerMessage},
    {"SSL error", kTlsFailedMessage},
    {"SSL SYSCALL error", kTlsFailedMessage},
};

}  // namespace

std::string explain_tls_failure(const std::string& libpq_text) {
  for (const Reason& r : kReasons) {
    if (libpq_text.find(r.libpq) != std::string::npos) return std::string(r.thai) + " (" + libpq_text + ")";
  }
  return libpq_text;
}

}  // namespace velkor
