#include "commands/base64_piece.h"

#include <sodium.h>

namespace velkor {

bool append_base64_piece(std::string_view piece, std::vector<std::uint8_t>& out) {
  const std::size_t at = out.size();
  out.resize(at + piece.size() / 4 * 3 + 3);
  std::size_t decoded = 0;
  const char* end = nullptr;
  const int rc = sodium_base642bin(out.data() + at, out.size() - at, piece.data(), piece.size(), nullptr, &decoded,
                                   &end, sodium_base64_VARIANT_ORIGINAL);
  // sodium stops at the first character outside the alphabet: the whole
  // piece must have been read.
  if (rc != 0 || end != piece.data() + piece.size()) {
    out.resize(at);
    return false;
  }
  out.resize(at + decoded);
  return true;
}

}  // namespace velkor
