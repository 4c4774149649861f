/*
 * Decodes UTF-8 one code point at a time and builds validation, trimming and cutting by character
 * on that one decoder. decode_at alone decides what is well formed; its callers differ in how they
 * take a refusal: validation answers false, trimming stops, and character_length steps one byte so
 * that a walk still advances. Trimming and cutting return views into the caller's bytes, valid
 * only as long as those are.
 */
#include "recordings/utf8_text.h"

#include <cstdint>
#include <optional>

namespace velkor {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes
};

// The code point that starts at `at`; nothing for an invalid sequence
// (overlong forms, surrogates and values above U+10FFFF included).
std::optional<CodePoint> decode_at(std::string_view s, std::size_t at) {
  // Read without a bounds check: `at` must be below s.size(), which holds for character_length's
  // callers too.
  const auto b0 = static_cast<std::uint8_t>(s[at]);
  std::size_t len = 0;
  char32_t cp = 0;
  // The smallest value that needs this length. C0 80 decodes to 0, below 0x80, and is refused as
  // overlong.
  char32_t min = 0;
  if (b0 < 0x80) return CodePoint{b0, 1};
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else return std::nullopt;
  if (at + len > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<std::uint8_t>(s[at + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E0 B8 81 gives 0, then 0x38, then 0xE01.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return CodePoint{cp, len};
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto cp = decode_at(text, i);
    if (!cp) return false;
    i += cp->length;
  }
  return true;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto cp = decode_at(s, begin);
    if (!cp || !is_white_space(cp->value)) break;
    begin += cp->length;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back over at most three continuation bytes to a possible start.
    std::size_t start = end - 1;
    for (int back = 0; back < 3 && start > begin && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80; ++back) {
      --start;
    }
    const auto cp = decode_at(s, start);
    // The character must end exactly at `end`. With a space followed by a stray 0x80, the step
    // back finds the space, but its length of 1 does not reach `end`, so both bytes stay.
    if (!cp || start + cp->length != end || !is_white_space(cp->value)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::size_t character_length(std::string_view text, std::size_t at) {
  const auto cp = decode_at(text, at);
  return cp ? cp->length : 1;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) at += character_length(text, at);
  return text.substr(0, at);
}

}  // namespace velkor
