/*
 * Decodes minisign public keys and checks signatures against them. Both arrive as a whole minisign
 * text file wrapped in Base64, whose key and signature lines are Base64 again, hence two decoding
 * rounds. Verification goes from format to key id, then to the signature over the data, and last
 * to the one over the trusted comment; the first failure ends it.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "evidence/minisign_format.h"
#include "evidence/sodium_ready.h"

namespace velkor::update {
namespace {

using minisign::decode_base64;
using minisign::kAlgorithmSize;
using minisign::kKeyIdSize;
using minisign::kTrustedPrefix;
using minisign::kUntrustedPrefix;
using minisign::lines_of;

}  // namespace

std::string MinisignPublicKey::key_id_text() const { return minisign::key_id_text(key_id.data()); }

Result<MinisignPublicKey> decode_minisign_public_key(std::string_view encoded) {
  if (!sodium_ready()) return fail("libsodium could not be initialised");
  std::vector<std::uint8_t> file;
  if (!decode_base64(encoded, file)) return fail("the update public key is not valid Base64");
  // A view into file, which must stay alive and unchanged while the lines are in use.
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  const auto lines = lines_of(text);
  if (lines.size() != 2 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix)
    return fail("the update public key is not a minisign public-key file");
  std::vector<std::uint8_t> blob;
  MinisignPublicKey key;
  // The blob is algorithm, key id and key: 2 + 8 + 32 = 42 bytes. The length is tested before the
  // first two bytes are read, so a short blob is never indexed.
  if (!decode_base64(lines[1], blob) || blob.size() != kAlgorithmSize + key.key_id.size() + key.key.size() ||
      blob[0] != 'E' || blob[1] != 'd')
    return fail("the update public key is not an Ed25519 minisign key");
  std::copy_n(blob.begin() + kAlgorithmSize, key.key_id.size(), key.key_id.begin());
  std::copy_n(blob.begin() + kAlgorithmSize + key.key_id.size(), key.key.size(), key.key.begin());
  return key;
}

Status verify_minisign_signature(const MinisignPublicKey& key, std::string_view encoded_signature,
                                 std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return fail("libsodium could not be initialised");
  std::vector<std::uint8_t> file;
  if (!decode_base64(encoded_signature, file)) return fail("the update signature is not valid Base64");
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  const auto lines = lines_of(text);
  // Four lines are needed: untrusted comment, signature, trusted comment, global signature. The
  // count is tested first, so that lines[2] exists. Of the untrusted comment only the prefix is
  // checked; no signature covers its text.
  if (lines.size() < 4 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
      lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix)
    return fail("the update signature is not a minisign signature file");

  std::vector<std::uint8_t> signature;
  // Algorithm, key id and signature make 2 + 8 + 64 = 74 bytes; the offsets used below rely on
  // this exact size.
  if (!decode_base64(lines[1], signature) || signature.size() != kAlgorithmSize + kKeyIdSize + crypto_sign_BYTES)
    return fail("the update signature line is malformed");
  // The case of the second letter decides what was signed: "ED" a hash of the data, "Ed" the data
  // itself.
  const bool prehashed = signature[0] == 'E' && signature[1] == 'D';
  const bool legacy = signature[0] == 'E' && signature[1] == 'd';
  if (!prehashed && !legacy) return fail("the update signature uses an unsupported algorithm");
  // The id only tells keys apart and gives a clearer error; the proof is the signature check that
  // follows.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), signature.begin() + kAlgorithmSize))
    return fail("the update was signed with another key (key id " +
                minisign::key_id_text(signature.data() + kAlgorithmSize) + ", expected " + key.key_id_text() + ")");
  // Points into signature, which must not be resized while this is used.
  const std::uint8_t* file_signature = signature.data() + kAlgorithmSize + kKeyIdSize;

  bool valid = false;
  if (prehashed) {
    // An unkeyed BLAKE2b hash at its full 64 bytes, as the prehashed format requires; another
    // digest length would give a different hash and fail every such signature.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    valid = crypto_sign_verify_detached(file_signature, digest.data(), digest.size(), key.key.data()) == 0;
  } else {
    valid = crypto_sign_verify_detached(file_signature, data.data(), data.size(), key.key.data()) == 0;
  }
  if (!valid) return fail("the update's signature does not match its content");

  // The global signature covers the file signature followed by the trusted comment.
  std::vector<std::uint8_t> global_signature;
  if (!decode_base64(lines[3], global_signature) || global_signature.size() != crypto_sign_BYTES)
    return fail("the update signature's trusted comment signature is malformed");
  // The prefix is not part of the signed bytes. A comment of 20 bytes makes a signed message of 64
  // + 20 = 84.
  const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  std::vector<std::uint8_t> signed_comment(file_signature, file_signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  // An altered trusted comment therefore fails the whole check, even when the data itself matches.
  if (crypto_sign_verify_detached(global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return fail("the update signature's trusted comment does not verify");
  return success();
}

}  // namespace velkor::update
