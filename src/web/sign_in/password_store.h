#pragma once
// The owner's password for the web view of the history: only its Argon2id
// hash (libsodium's crypto_pwhash_str form) is kept, in an owner-only file
// of the data directory.
#include <filesystem>
#include <string>

#include "base/result.h"

namespace velkor {

inline constexpr const char* kWebPasswordFileName = "web-password";
inline constexpr std::size_t kMinWebPasswordLength = 8;

// Replaces the stored hash with the hash of `password`.
Status set_web_password(const std::filesystem::path& data_dir, const std::string& password);

// The stored hash; fails when none was set.
Result<std::string> load_web_password_hash(const std::filesystem::path& data_dir);

// True when `password` is the one hashed in `stored_hash`.
bool web_password_matches(const std::string& stored_hash, const std::string& password);

}  // namespace velkor
