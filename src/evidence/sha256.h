#pragma once
// SHA-256 fingerprints of clip files, taken while the bytes pass anyway
// (a copy, an archive entry) or by one read of a finished file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"

namespace velkor {

// An incremental SHA-256. The text form is 64 lower-case hex digits, as
// sha256sum prints it.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Starts over, forgetting everything added so far.
  void reset();
  void add(std::span<const std::uint8_t> bytes);
  // Ends this digest; the object is reset afterwards.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The fingerprint of bytes in memory.
std::string sha256_of_bytes(std::span<const std::uint8_t> bytes);

// Reads the file once. Fails with the operating system's text.
Result<std::string> sha256_of_file(const std::filesystem::path& file);

// Copies `from` into the new file `to` (which must not exist yet: nothing is
// ever replaced) and answers the SHA-256 of the bytes written. A failed copy
// removes what it wrote of `to`; `from` is never touched.
Result<std::string> copy_file_with_sha256(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace velkor
