/*
 * Hashes a new password into its file, reads that hash back and verifies a login against it. The
 * stored string carries its own salt and cost settings, so verifying needs nothing but the string
 * and the password.
 */
#include "web/sign_in/password_store.h"

#include <sodium.h>

#include "evidence/sodium_ready.h"
#include "platform/atomic_file.h"
#include "platform/whole_file.h"

namespace velkor {

Status set_web_password(const std::filesystem::path& data_dir, const std::string& password) {
  if (password.size() < kMinWebPasswordLength) {
    return fail("รหัสผ่านต้องยาวอย่างน้อย " + std::to_string(kMinWebPasswordLength) + " ตัวอักษร");
  }
  if (!sodium_ready()) return fail("libsodium could not be initialised");
  char hash[crypto_pwhash_STRBYTES];
  // A later change of these limits affects new hashes only; older ones still verify with the
  // settings written in them.
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return fail("not enough memory to hash the password");
  }
  return write_file_atomically(data_dir / kWebPasswordFileName, std::string(hash) + "\n");
}

Result<std::string> load_web_password_hash(const std::filesystem::path& data_dir) {
  const auto path = data_dir / kWebPasswordFileName;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    return fail("no password is set for the web view: run velkor-web --set-password first");
  }
  auto text = read_whole_text(path);
  if (!text) return text.failure();
  // The newline added on saving must come off again, as the verifier expects the bare hash string.
  std::string hash = *text;
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  // Only the prefix is tested. A hash damaged further on is returned here and then matches no
  // password.
  if (hash.rfind(crypto_pwhash_STRPREFIX, 0) != 0) {
    return fail(path.string() + " holds no Argon2id password hash: run velkor-web --set-password again");
  }
  return hash;
}

bool web_password_matches(const std::string& stored_hash, const std::string& password) {
  // Without libsodium the login is refused.
  if (!sodium_ready()) return false;
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace velkor
