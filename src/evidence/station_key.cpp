/*
 * Makes, loads and uses the station's signing key. Loading first creates the key file if there is
 * none, then reads the file back even when it was just written, so new and old keys pass the same
 * parsing and consistency checks. The resulting StationKey writes its public key file and signs
 * data in Minisign's text format. Buffers that held secret bytes are wiped once they have been
 * used.
 */
#include "evidence/station_key.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/utf8_path.h"
#include "evidence/minisign_format.h"
#include "evidence/sodium_ready.h"
#include "platform/private_file.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// Secret-key file body: signature algorithm, key-derivation algorithm,
// checksum algorithm, KDF salt, opslimit, memlimit, then the key id, the
// secret key and a BLAKE2b-256 checksum of algorithm, id and key.
constexpr std::size_t kSaltSize = 32;
constexpr std::size_t kLimitsSize = 16;
constexpr std::size_t kChecksumSize = 32;
constexpr std::size_t kHeaderSize = 2 + 2 + 2 + kSaltSize + kLimitsSize;
// 54 bytes of header (6 + 32 + 16), 8 of key id, 64 of secret key and 32 of checksum: 158 in all.
constexpr std::size_t kSecretBlobSize = kHeaderSize + minisign::kKeyIdSize + crypto_sign_SECRETKEYBYTES + kChecksumSize;

std::string bad_key_text(const fs::path& file) {
  return path_to_utf8(file) + " is not an unencrypted Minisign Ed25519 secret key; move it away to have a new key made";
}

}  // namespace

// Copies are allowed, and each wipes its own bytes here; sodium_memzero is not optimised away as a
// plain memset could be.
StationKey::~StationKey() { sodium_memzero(secret_key_.data(), secret_key_.size()); }

std::string StationKey::public_key_file() const {
  // 2 + 8 + 32 = 42 bytes, which encode to 56 Base64 characters without padding.
  std::vector<std::uint8_t> blob = {'E', 'd'};
  blob.insert(blob.end(), key_id_.begin(), key_id_.end());
  blob.insert(blob.end(), public_key_.begin(), public_key_.end());
  return "untrusted comment: minisign public key " + minisign::key_id_text(key_id_.data()) + "\n" +
         minisign::encode_base64(blob) + "\n";
}

// Signs the 64-byte BLAKE2b digest of the data instead of the data itself; the "ED" below tells
// the checker so, where "Ed" would mean an unhashed signature. The comment must be a single line,
// because the global signature is expected on the line after it.
std::string StationKey::sign(std::span<const std::uint8_t> data, std::string_view trusted_comment) const {
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), secret_key_.data());

  std::vector<std::uint8_t> line = {'E', 'D'};
  line.insert(line.end(), key_id_.begin(), key_id_.end());
  line.insert(line.end(), signature.begin(), signature.end());

  // The global signature covers the signature followed by the trusted comment.
  std::vector<std::uint8_t> covered(signature.begin(), signature.end());
  // Only the comment's own text is covered, not the "trusted comment: " prefix written in front of
  // it in the file.
  covered.insert(covered.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<std::uint8_t, crypto_sign_BYTES> global{};
  crypto_sign_detached(global.data(), nullptr, covered.data(), covered.size(), secret_key_.data());

  return "untrusted comment: signature from minisign secret key\n" + minisign::encode_base64(line) + "\n" +
         std::string(minisign::kTrustedPrefix) + std::string(trusted_comment) + "\n" + minisign::encode_base64(global) +
         "\n";
}

Result<StationKey> load_or_create_station_key(const fs::path& data_dir) {
  if (!sodium_ready()) return fail("libsodium could not be initialised");
  const fs::path file = data_dir / kStationKeyFileName;

  std::error_code ec;
  if (!fs::exists(file, ec)) {
    std::vector<std::uint8_t> blob(kSecretBlobSize, 0);
    // The count of 6 is needed because the literal holds NUL bytes. The two zeros stand for no key
    // derivation, that is an unencrypted key, so the salt and limits stay zero.
    std::copy_n("Ed\0\0B2", 6, blob.begin());
    std::uint8_t* key_id = blob.data() + kHeaderSize;
    std::uint8_t* secret = key_id + minisign::kKeyIdSize;
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
    randombytes_buf(key_id, minisign::kKeyIdSize);
    // Writes the 64 secret bytes straight into the blob, so no second copy has to be wiped.
    crypto_sign_keypair(public_key.data(), secret);
    {
      crypto_generichash_state checksum;
      crypto_generichash_init(&checksum, nullptr, 0, kChecksumSize);
      crypto_generichash_update(&checksum, blob.data(), 2);
      crypto_generichash_update(&checksum, key_id, minisign::kKeyIdSize + crypto_sign_SECRETKEYBYTES);
      crypto_generichash_final(&checksum, secret + crypto_sign_SECRETKEYBYTES, kChecksumSize);
    }
    std::string text =
        "untrusted comment: velkor station secret key (unencrypted)\n" + minisign::encode_base64(blob) + "\n";
    sodium_memzero(blob.data(), blob.size());
    // The result is kept so that the text, which holds the secret in Base64, is wiped on failure
    // too.
    const Status created = create_private_file(file, text);
    sodium_memzero(text.data(), text.size());
    // Another process may have made the key meanwhile: theirs is read below.
    if (!created && !fs::exists(file, ec)) return created.failure();
  }

  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(path_to_utf8(file) + " cannot be read");
    std::ostringstream read;
    read << in.rdbuf();
    text = read.str();
  }
  const auto lines = minisign::lines_of(text);
  std::vector<std::uint8_t> blob;
  // The order matters: the line count guards the indexing, and the blob's size guards the
  // comparison of its first 6 bytes. All of it must run before text is wiped, since lines only
  // points into it.
  const bool parsed = lines.size() >= 2 && lines[0].starts_with(minisign::kUntrustedPrefix) &&
                      minisign::decode_base64(lines[1], blob) && blob.size() == kSecretBlobSize &&
                      std::equal(blob.begin(), blob.begin() + 6, "Ed\0\0B2");
  sodium_memzero(text.data(), text.size());
  if (!parsed) {
    sodium_memzero(blob.data(), blob.size());
    return fail(bad_key_text(file));
  }

  StationKey key;
  const std::uint8_t* secret = blob.data() + kHeaderSize + minisign::kKeyIdSize;
  // The key id and secret are copied out before the blob is wiped; from here on key's destructor
  // takes care of the secret, also on the failing return below.
  std::copy_n(blob.data() + kHeaderSize, minisign::kKeyIdSize, key.key_id_.begin());
  std::copy_n(secret, crypto_sign_SECRETKEYBYTES, key.secret_key_.begin());
  sodium_memzero(blob.data(), blob.size());
  // Copies the public half stored in the secret key, without computing it; the seed check that
  // follows is what proves that it fits.
  crypto_sign_ed25519_sk_to_pk(key.public_key_.data(), key.secret_key_.data());

  // The secret key carries its public half; both must come from its seed.
  std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> derived_public{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> derived_secret{};
  crypto_sign_ed25519_sk_to_seed(seed.data(), key.secret_key_.data());
  crypto_sign_seed_keypair(derived_public.data(), derived_secret.data(), seed.data());
  // If the halves differed, signatures would not verify under the published key, so such a file is
  // reported like an unparsable one.
  const bool consistent = derived_public == key.public_key_;
  sodium_memzero(seed.data(), seed.size());
  sodium_memzero(derived_secret.data(), derived_secret.size());
  if (!consistent) return fail(bad_key_text(file));
  return key;
}

}  // namespace velkor
