/*
 * Builds RFC 3161 time-stamp requests for a SHA-256 and checks an authority's replies against
 * them. A request carries the digest and a random nonce, and its DER bytes must be kept, because
 * the check decodes them again to compare both with the reply. The check parses the reply, sets up
 * a trust store for the token's time, verifies the response, and then collects the signer's name,
 * the certificate chain and the time. OpenSSL's error queue is shared by the calls of a thread, so
 * both entry points clear it first and failures drain it into their text.
 */
#include "evidence/timestamp_token.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <ctime>
#include <memory>

namespace velkor {
namespace {

// The free function is a template argument, so the deleter holds no state and a wrong pairing of
// type and function does not compile.
template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freer<T, Free>>;

using ReqPtr = Owned<TS_REQ, TS_REQ_free>;
using RespPtr = Owned<TS_RESP, TS_RESP_free>;
using ImprintPtr = Owned<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>;
using AlgPtr = Owned<X509_ALGOR, X509_ALGOR_free>;
using IntPtr = Owned<ASN1_INTEGER, ASN1_INTEGER_free>;
using BnPtr = Owned<BIGNUM, BN_free>;
using StorePtr = Owned<X509_STORE, X509_STORE_free>;
using StoreCtxPtr = Owned<X509_STORE_CTX, X509_STORE_CTX_free>;
using VerifyCtxPtr = Owned<TS_VERIFY_CTX, TS_VERIFY_CTX_free>;
using CertPtr = Owned<X509, X509_free>;
using BioPtr = Owned<BIO, BIO_free_all>;
using TimePtr = Owned<ASN1_TIME, ASN1_TIME_free>;

// Drops one reference per certificate and frees the stack, which suits a chain obtained through a
// "get1" call.
void free_certs(STACK_OF(X509) * certs) { sk_X509_pop_free(certs, X509_free); }
using CertsPtr = Owned<STACK_OF(X509), free_certs>;
void free_bytes(unsigned char* p) { OPENSSL_free(p); }
using BytesPtr = Owned<unsigned char, free_bytes>;

// OpenSSL's own words for what went wrong, most specific last.
std::string openssl_reason(const std::string& what) {
  std::string text = what;
  // ERR_get_error removes what it returns, so the queue is empty afterwards and the next failure
  // does not repeat these reasons.
  while (const unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += "; ";
    text += buffer;
  }
  return text;
}

const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Unix seconds and RFC 3339 UTC text of an ASN.1 time.
bool read_time(const ASN1_GENERALIZEDTIME* when, std::int64_t& seconds, std::string& text) {
  TimePtr epoch(ASN1_TIME_set(nullptr, 0));
  int days = 0;
  int secs = 0;
  std::tm tm{};
  if (!epoch || ASN1_TIME_diff(&days, &secs, epoch.get(), when) != 1 || ASN1_TIME_to_tm(when, &tm) != 1) return false;
  // ASN1_TIME_diff splits the distance from 1970 into days and a rest in seconds:
  // 2024-01-01T01:00:00Z is 19723 days and 3600 seconds, giving 1704070800.
  seconds = static_cast<std::int64_t>(days) * 86400 + secs;
  char buffer[32];
  if (std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) return false;
  text = buffer;
  return true;
}

std::string name_entry(const X509_NAME* name, int nid) {
  // Starting at -1 searches from the beginning, so the first entry of this kind counts. A missing
  // or unconvertible entry yields an empty string.
  const int at = X509_NAME_get_index_by_NID(name, nid, -1);
  if (at < 0) return {};
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return {};
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

std::string authority_name(X509* signer) {
  const X509_NAME* subject = X509_get_subject_name(signer);
  // The common name wins over the organisation; with neither, the whole subject is written on one
  // line.
  for (const int nid : {NID_commonName, NID_organizationName}) {
    if (std::string text = name_entry(subject, nid); !text.empty()) return text;
  }
  char buffer[256];
  X509_NAME_oneline(subject, buffer, sizeof buffer);
  return buffer;
}

// The two trust sources add up. With neither chosen the store stays empty, and no chain can end in
// a trusted root.
Result<StorePtr> trust_store(const TimestampTrust& trust, const ASN1_GENERALIZEDTIME* at) {
  StorePtr store(X509_STORE_new());
  if (!store) return fail(openssl_reason("out of memory"));
  if (trust.system_roots && X509_STORE_set_default_paths(store.get()) != 1) {
    return fail(openssl_reason("cannot read the system's trusted certificates"));
  }
  if (!trust.ca_file.empty() && X509_STORE_load_file(store.get(), trust.ca_file.c_str()) != 1) {
    return fail(openssl_reason("cannot read the CA file " + trust.ca_file));
  }
  if (at != nullptr) {
    std::int64_t seconds = 0;
    std::string ignored;
    if (read_time(at, seconds, ignored)) {
      // Certificates are judged at the token's time, not today's, so a token still verifies after
      // its authority's certificate has expired. Without a readable time the current time applies.
      X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store.get()), static_cast<time_t>(seconds));
    }
  }
  return store;
}

// The signing certificate and its chain to the trusted root, as PEM.
Result<std::string> chain_pem(X509_STORE* store, X509* signer, STACK_OF(X509) * carried) {
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  // The carried certificates only help to build the path; trust comes from the store alone.
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store, signer, carried) != 1 || X509_verify_cert(ctx.get()) != 1) {
    return fail(openssl_reason("the authority's certificate chain cannot be built"));
  }
  CertsPtr chain(X509_STORE_CTX_get1_chain(ctx.get()));
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!chain || !out) return fail(openssl_reason("out of memory"));
  // The chain starts with the signer and ends with the trusted root, and the PEM blocks keep that
  // order.
  for (int i = 0; i < sk_X509_num(chain.get()); ++i) {
    if (PEM_write_bio_X509(out.get(), sk_X509_value(chain.get(), i)) != 1) return fail(openssl_reason("PEM"));
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  // data points into the memory BIO, so the bytes are copied before out frees it.
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

Result<TimestampRequest> make_timestamp_request(const std::string& sha256_hex) {
  ERR_clear_error();
  long digest_length = 0;
  BytesPtr digest(OPENSSL_hexstr2buf(sha256_hex.c_str(), &digest_length));
  // Both lengths are checked because OPENSSL_hexstr2buf skips colons: 64 characters with colons
  // among them decode to fewer than 32 bytes.
  if (sha256_hex.size() != 64 || !digest || digest_length != 32) {
    ERR_clear_error();
    return fail("not a SHA-256 in hex: " + sha256_hex);
  }
  ReqPtr req(TS_REQ_new());
  ImprintPtr imprint(TS_MSG_IMPRINT_new());
  AlgPtr algorithm(X509_ALGOR_new());
  if (!req || !imprint || !algorithm) return fail(openssl_reason("out of memory"));
  X509_ALGOR_set_md(algorithm.get(), EVP_sha256());
  unsigned char nonce_bytes[8];
  if (RAND_bytes(nonce_bytes, sizeof nonce_bytes) != 1) return fail(openssl_reason("no random nonce"));
  nonce_bytes[0] &= 0x7F;  // a positive INTEGER
  BnPtr nonce_number(BN_bin2bn(nonce_bytes, sizeof nonce_bytes, nullptr));
  IntPtr nonce(nonce_number ? BN_to_ASN1_INTEGER(nonce_number.get(), nullptr) : nullptr);
  // The setters copy their argument.
  if (!nonce || TS_REQ_set_version(req.get(), 1) != 1 || TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()) != 1 ||
      TS_MSG_IMPRINT_set_msg(imprint.get(), digest.get(), static_cast<int>(digest_length)) != 1 ||
      TS_REQ_set_msg_imprint(req.get(), imprint.get()) != 1 || TS_REQ_set_nonce(req.get(), nonce.get()) != 1 ||
      TS_REQ_set_cert_req(req.get(), 1) != 1) {
    return fail(openssl_reason("cannot build the time-stamp request"));
  }
  unsigned char* der = nullptr;
  // With a null pointer passed in, OpenSSL allocates the buffer, which therefore has to be freed
  // here after copying.
  const int length = i2d_TS_REQ(req.get(), &der);
  if (length <= 0) return fail(openssl_reason("cannot encode the time-stamp request"));
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return TimestampRequest{std::move(bytes), sha256_hex};
}

Result<VerifiedTimestamp> verify_timestamp_reply(const std::string& reply_der, const TimestampRequest& request,
                                                 const TimestampTrust& trust) {
  ERR_clear_error();
  const unsigned char* in = bytes_of(reply_der);
  RespPtr resp(d2i_TS_RESP(nullptr, &in, static_cast<long>(reply_der.size())));
  // d2i_TS_RESP moves in past what it parsed; if it stops short of the end, extra bytes follow the
  // response and the reply is rejected.
  if (!resp || in != bytes_of(reply_der) + reply_der.size()) {
    return fail(openssl_reason("the authority's answer is not a time-stamp response"));
  }
  // Owned by resp. It is null when the reply carries no token, as in a refusal; such a reply fails
  // at TS_RESP_verify_response, before info is used again.
  TS_TST_INFO* info = TS_RESP_get_tst_info(resp.get());
  auto store = trust_store(trust, info != nullptr ? TS_TST_INFO_get_time(info) : nullptr);
  if (!store) return store.failure();
  const unsigned char* req_in = bytes_of(request.der);
  ReqPtr req(d2i_TS_REQ(nullptr, &req_in, static_cast<long>(request.der.size())));
  if (!req) return fail(openssl_reason("the time-stamp request cannot be read back"));
  // Imprint, nonce and version from the request; the signature and the
  // signer's name are checked as well.
  VerifyCtxPtr ctx(TS_REQ_to_TS_VERIFY_CTX(req.get(), nullptr));
  if (!ctx) return fail(openssl_reason("out of memory"));
  TS_VERIFY_CTX_add_flags(ctx.get(), TS_VFY_SIGNATURE | TS_VFY_SIGNER);
  // ctx takes over one reference and drops it when freed; the extra one keeps the store alive for
  // the signature and chain steps below.
  X509_STORE_up_ref(store->get());
  TS_VERIFY_CTX_set_store(ctx.get(), store->get());
  if (TS_RESP_verify_response(ctx.get(), resp.get()) != 1) {
    return fail(openssl_reason("time-stamp refused"));
  }
  // Accepted: who signed, and the chain that made it trusted.
  PKCS7* token = TS_RESP_get_token(resp.get());
  X509* signer_raw = nullptr;
  // Verifies the signature a second time because the first check does not hand out the signer. The
  // certificate comes with its own reference, which CertPtr releases.
  if (TS_RESP_verify_signature(token, nullptr, store->get(), &signer_raw) != 1) {
    return fail(openssl_reason("time-stamp refused"));
  }
  CertPtr signer(signer_raw);
  auto chain = chain_pem(store->get(), signer.get(), token->d.sign->cert);
  if (!chain) return chain.failure();
  VerifiedTimestamp out;
  // Kept byte for byte, so the same reply can be checked again later.
  out.reply_der = reply_der;
  if (!read_time(TS_TST_INFO_get_time(info), out.unix_seconds, out.time_utc)) {
    return fail(openssl_reason("the token's time cannot be read"));
  }
  out.authority = authority_name(signer.get());
  out.chain_pem = std::move(*chain);
  return out;
}

}  // namespace velkor
