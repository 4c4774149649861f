/*
 * Turns Minisign's text into bytes and back: a file is split into lines, a Base64 line is decoded
 * into a buffer, and blobs and key ids are written out as text.
 */
#include "evidence/minisign_format.h"

#include <sodium.h>

#include <cstdio>

namespace velkor::minisign {

bool decode_base64(std::string_view text, std::vector<std::uint8_t>& out) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // An upper bound, cut to the real length below: 56 characters get 45 bytes of room and decode to
  // at most 42.
  out.assign(text.size() / 4 * 3 + 3, 0);
  std::size_t length = 0;
  const char* end = nullptr;
  // With an end pointer given, libsodium may stop early at a foreign character and still return 0,
  // hence the comparison with the text's end.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return false;
  out.resize(length);
  return true;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

// The views point into text and must not outlive it.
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

std::string key_id_text(const std::uint8_t* id) {
  std::string text;
  char digits[3];
  for (std::size_t i = kKeyIdSize; i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    text += digits;
  }
  return text;
}

}  // namespace velkor::minisign
