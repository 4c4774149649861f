#pragma once
// The certificate the web view of the history presents: the shop's own
// (certificate and key files), else one made for this program at its first
// start and kept in the data directory (the key owner-only). Its SHA-256
// fingerprint is printed so the owner can compare it with what the browser
// shows before trusting it.
#include <filesystem>
#include <string>

#include "base/result.h"

namespace velkor {

inline constexpr const char* kSelfSignedCertFileName = "web-tls.crt";
inline constexpr const char* kSelfSignedKeyFileName = "web-tls.key";

struct TlsIdentity {
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
  std::string sha256_fingerprint;  // "AB:CD:…", as browsers show it
  bool made_now = false;           // the self-signed pair was created by this start
};

// With both files given, those; otherwise the data directory's self-signed
// pair, made first when missing (host name and localhost in it, ten years).
Result<TlsIdentity> tls_identity(const std::filesystem::path& data_dir, const std::filesystem::path& cert_file,
                                 const std::filesystem::path& key_file);

}  // namespace velkor
