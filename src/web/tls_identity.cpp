/*
 * Settles which certificate and key the web server uses and works out the certificate's SHA-256
 * fingerprint. Without a given certificate it looks for the pair in the data directory and has
 * make_self_signed create it when both files are missing. Given, found or just made, the
 * certificate then goes through fingerprint_of, so one that cannot be read or parsed fails here,
 * before a server is built on it. OpenSSL objects sit in unique_ptr wrappers, which free them on
 * early returns too.
 */
#include "web/tls_identity.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

#include "platform/host_name.h"
#include "platform/open_file.h"
#include "platform/private_file.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

struct FreeX509 {
  void operator()(X509* x) const { X509_free(x); }
};
struct FreeKey {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FreeBio {
  void operator()(BIO* b) const { BIO_free(b); }
};
using X509Ptr = std::unique_ptr<X509, FreeX509>;
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeKey>;
using BioPtr = std::unique_ptr<BIO, FreeBio>;

constexpr long kTenYearsSeconds = 10L * 365 * 24 * 60 * 60;

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  // The pointer lent here leads into the BIO's own buffer, so the bytes are copied before the BIO
  // is freed.
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

bool add_extension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is passed as both issuer and subject because it signs itself.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy of the extension, so this one is still ours to free.
  X509_EXTENSION_free(ext);
  return added;
}

// A DNS name fit for the certificate: letters, digits, hyphens and dots.
std::string dns_name(std::string host) {
  // One unfit character drops the whole name: "my_pc" gives an empty string, and the certificate
  // then carries localhost alone. This also keeps commas and colons out of the alternative names
  // text, where they separate entries.
  for (char c : host) {
    const bool fits =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!fits) return {};
  }
  return host;
}

Status make_self_signed(const fs::path& cert_file, const fs::path& key_file) {
  KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  X509Ptr cert(X509_new());
  if (!key || !cert) return fail("OpenSSL could not make a key pair");
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return fail("OpenSSL has no random numbers");
  serial[0] &= 0x7f;  // a positive serial number
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serial_set = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(bn);
  const std::string host = dns_name(host_name());
  const std::string common_name = host.empty() ? "localhost" : host;
  std::string alt_names = "DNS:localhost,IP:127.0.0.1,IP:::1";
  if (!host.empty() && host != "localhost") alt_names = "DNS:" + host + "," + alt_names;
  X509_NAME* name = X509_get_subject_name(cert.get());
  // The chain stops at the first step that fails. Version 2 is how X.509 writes v3, which
  // extensions need. The start time lies a minute back so that a browser whose clock runs slightly
  // behind still accepts a new certificate. Signing comes last because the signature covers all
  // the fields set before it.
  const bool built =
      serial_set && X509_set_version(cert.get(), 2) == 1 &&
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60) != nullptr &&
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), kTenYearsSeconds) != nullptr &&
      X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Velkor web"), -1, -1,
                                 0) == 1 &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                                 -1, -1, 0) == 1 &&
      X509_set_issuer_name(cert.get(), name) == 1 && X509_set_pubkey(cert.get(), key.get()) == 1 &&
      add_extension(cert.get(), NID_subject_alt_name, alt_names) &&
      add_extension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") &&
      add_extension(cert.get(), NID_ext_key_usage, "serverAuth") && X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
  if (!built) return fail("OpenSSL could not make the certificate");

  BioPtr key_pem(BIO_new(BIO_s_mem()));
  BioPtr cert_pem(BIO_new(BIO_s_mem()));
  // The key is written without a passphrase, so the server can load it with nobody there to type
  // one.
  if (!key_pem || !cert_pem ||
      PEM_write_bio_PrivateKey(key_pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_X509(cert_pem.get(), cert.get()) != 1) {
    return fail("OpenSSL could not write the certificate");
  }
  // The key first: a certificate never stands without its key.
  if (auto written = create_private_file(key_file, bio_text(key_pem.get())); !written) return written;
  return create_private_file(cert_file, bio_text(cert_pem.get()));
}

Result<std::string> fingerprint_of(const fs::path& cert_file) {
  std::FILE* file = open_file(cert_file, "rb");
  if (file == nullptr) return fail("cannot read the certificate " + cert_file.string());
  X509Ptr cert(PEM_read_X509(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  if (!cert) return fail(cert_file.string() + " holds no PEM certificate");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(cert.get(), EVP_sha256(), digest, &length) != 1)
    return fail("OpenSSL could not hash the certificate");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Two digits per byte with colons between: the bytes 0xAB 0x0C become "AB:0C", and a full
  // SHA-256 digest of 32 bytes becomes 95 characters.
  for (unsigned int i = 0; i < length; ++i) {
    if (i) text.push_back(':');
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0xf]);
  }
  return text;
}

}  // namespace

Result<TlsIdentity> tls_identity(const fs::path& data_dir, const fs::path& cert_file, const fs::path& key_file) {
  TlsIdentity identity{cert_file, key_file, {}, false};
  // Only the certificate path is tested; parse_web_options has already refused one path without
  // the other.
  if (cert_file.empty()) {
    identity.cert_file = data_dir / kSelfSignedCertFileName;
    identity.key_file = data_dir / kSelfSignedKeyFileName;
    std::error_code ec;
    const bool have_cert = fs::exists(identity.cert_file, ec);
    const bool have_key = fs::exists(identity.key_file, ec);
    // A start that wrote the key but failed on the certificate leaves such a half pair, and the
    // next start stops here until the leftover is removed.
    if (have_cert != have_key) {
      return fail("only one of " + identity.cert_file.string() + " and " + identity.key_file.string() +
                  " exists: remove it to have a new pair made");
    }
    if (!have_cert) {
      if (auto made = make_self_signed(identity.cert_file, identity.key_file); !made) return made.failure();
      identity.made_now = true;
    }
  }
  auto fingerprint = fingerprint_of(identity.cert_file);
  if (!fingerprint) return fingerprint.failure();
  identity.sha256_fingerprint = *fingerprint;
  return identity;
}

}  // namespace velkor
