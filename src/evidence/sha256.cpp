/*
 * Computes SHA-256 over memory, a file or a file being copied. The file functions feed one
 * incremental hash in chunks of 1 MiB, so memory use does not grow with the clip, and turn a
 * failed system call into text through errno.
 */
#include "evidence/sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/open_file.h"
#include "platform/os_error.h"

namespace velkor {
namespace {

constexpr std::size_t kChunk = 1 << 20;

// errno is cleared before each call that may fail, so a leftover value is not reported; a failure
// that sets none reads as EIO.
std::string errno_text() { return os_error_text(errno != 0 ? errno : EIO); }

}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) { reset(); }
Sha256::~Sha256() = default;

void Sha256::reset() { EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr); }

void Sha256::add(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, digest, &length);
  reset();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(std::size_t{length} * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xAF becomes "af".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  return text;
}

std::string sha256_of_bytes(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.add(bytes);
  return hash.finish_hex();
}

Result<std::string> sha256_of_file(const std::filesystem::path& file) {
  errno = 0;
  FileHandle in(open_file(file, "rb"));
  if (!in) return fail(errno_text());
  Sha256 hash;
  std::vector<std::uint8_t> buffer(kChunk);
  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (got > 0) hash.add({buffer.data(), got});
    // A short read is either the end or an error, which ferror tells apart. A file of exactly 1
    // MiB needs a second read that returns 0.
    if (got < buffer.size()) {
      if (std::ferror(in.get())) return fail(errno_text());
      break;
    }
  }
  return hash.finish_hex();
}

Result<std::string> copy_file_with_sha256(const std::filesystem::path& from, const std::filesystem::path& to) {
  errno = 0;
  FileHandle in(open_file(from, "rb"));
  if (!in) return fail(errno_text());
  errno = 0;
  // The "x" makes opening fail when the target exists. abandon is used only after this point, so
  // it removes just a file created here.
  FileHandle out(open_file(to, "wbx"));
  if (!out) return fail(errno_text());

  const auto abandon = [&](std::string text) -> Result<std::string> {
    out.reset();
    std::error_code ignored;
    std::filesystem::remove(to, ignored);
    return fail(std::move(text));
  };
  Sha256 hash;
  std::vector<std::uint8_t> buffer(kChunk);
  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (got > 0) {
      errno = 0;
      if (std::fwrite(buffer.data(), 1, got, out.get()) != got) return abandon(errno_text());
      hash.add({buffer.data(), got});
    }
    if (got < buffer.size()) {
      if (std::ferror(in.get())) return abandon(errno_text());
      break;
    }
  }
  errno = 0;
  // Closing flushes buffered bytes, so a full disk may show only now. release() gives up ownership
  // first, which keeps the handle from being closed twice.
  if (std::fclose(out.release()) != 0) return abandon(errno_text());
  return hash.finish_hex();
}

}  // namespace velkor
