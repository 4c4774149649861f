#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace velkor::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kAlgorithmSize = 2;
constexpr std::size_t kKeyIdSize = 8;

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict Base64 (standard alphabet, with padding); surrounding blanks are
// ignored. Nothing is returned for undecodable text.
bool decode_base64(std::string_view text, std::vector<std::uint8_t>& out) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  out.assign(text.size() / 4 * 3 + 3, 0);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return false;
  out.resize(length);
  return true;
}

// The lines of a minisign file, without line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string key_id_to_text(const std::uint8_t* id) {
  // minisign prints the id as a little-endian 64-bit number.
  std::string text;
  char digits[3];
  for (std::size_t i = kKeyIdSize; i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    text += digits;
  }
  return text;
}

}  // namespace

std::string MinisignPublicKey::key_id_text() const { return key_id_to_text(key_id.data()); }

Result<MinisignPublicKey> decode_minisign_public_key(std::string_view encoded) {
  if (!sodium_ready()) return fail("libsodium could not be initialised");
  std::vector<std::uint8_t> file;
  if (!decode_base64(encoded, file)) return fail("the update public key is not valid Base64");
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  const auto lines = lines_of(text);
  if (lines.size() != 2 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix)
    return fail("the update public key is not a minisign public-key file");
  std::vector<std::uint8_t> blob;
  MinisignPublicKey key;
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
  if (lines.size() < 4 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
      lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix)
    return fail("the update signature is not a minisign signature file");

  std::vector<std::uint8_t> signature;
  if (!decode_base64(lines[1], signature) || signature.size() != kAlgorithmSize + kKeyIdSize + crypto_sign_BYTES)
    return fail("the update signature line is malformed");
  const bool prehashed = signature[0] == 'E' && signature[1] == 'D';
  const bool legacy = signature[0] == 'E' && signature[1] == 'd';
  if (!prehashed && !legacy) return fail("the update signature uses an unsupported algorithm");
  if (!std::equal(key.key_id.begin(), key.key_id.end(), signature.begin() + kAlgorithmSize))
    return fail("the update was signed with another key (key id " + key_id_to_text(signature.data() + kAlgorithmSize) +
                ", expected " + key.key_id_text() + ")");
  const std::uint8_t* file_signature = signature.data() + kAlgorithmSize + kKeyIdSize;

  bool valid = false;
  if (prehashed) {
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
  const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  std::vector<std::uint8_t> signed_comment(file_signature, file_signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return fail("the update signature's trusted comment does not verify");
  return success();
}

}  // namespace velkor::update
