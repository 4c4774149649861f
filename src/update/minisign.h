#pragma once
// Minisign public keys and signature files, checked with libsodium.
//
// Both signature algorithms minisign writes are accepted: the legacy "Ed"
// (Ed25519 over the file itself) and the prehashed "ED" (Ed25519 over the
// BLAKE2b-512 digest of the file). The trusted comment is covered by the
// global signature and is verified as well.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velkor::update {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};

  // The key id as minisign prints it: 16 upper-case hexadecimal digits.
  std::string key_id_text() const;
};

// `encoded` is the Base64 form of a whole public-key file (its untrusted
// comment line and its key line), as the build configuration stores it.
Result<MinisignPublicKey> decode_minisign_public_key(std::string_view encoded);

// `encoded_signature` is the Base64 form of a whole signature file. Succeeds
// only when the key id matches, the file signature verifies and the trusted
// comment verifies.
Status verify_minisign_signature(const MinisignPublicKey& key, std::string_view encoded_signature,
                                 std::span<const std::uint8_t> data);

}  // namespace velkor::update
