#pragma once
// RFC 3161 time-stamps of a clip's SHA-256, made and checked with OpenSSL's
// TS functions: a request that names the imprint, a fresh random nonce and
// asks for the authority's certificate; an answer accepted only when it is
// granted, names the same imprint and nonce, and is signed by a certificate
// that chains to a trusted root.
#include <cstdint>
#include <string>

#include "base/result.h"

namespace velkor {

struct TimestampRequest {
  std::string der;         // the TimeStampReq as sent
  std::string sha256_hex;  // the imprint asked for
};

// `sha256_hex`: 64 hex digits.
Result<TimestampRequest> make_timestamp_request(const std::string& sha256_hex);

// Who may sign: the system's trusted roots, and the certificates of a CA
// file (PEM) when one is named.
struct TimestampTrust {
  std::string ca_file;
  bool system_roots = true;
};

struct VerifiedTimestamp {
  std::string reply_der;  // the TimeStampResp as the authority sent it
  std::int64_t unix_seconds = 0;
  std::string time_utc;   // the token's time, RFC 3339 in UTC ("…Z")
  std::string authority;  // the signing certificate's common name (or organisation)
  std::string chain_pem;  // the signing certificate up to the trusted root
};

// The answer to `request`, checked as above. The signing certificate is
// judged at the token's own time, so a station whose clock is wrong still
// accepts a good token (and learns how wrong its clock is).
Result<VerifiedTimestamp> verify_timestamp_reply(const std::string& reply_der, const TimestampRequest& request,
                                                 const TimestampTrust& trust);

}  // namespace velkor
