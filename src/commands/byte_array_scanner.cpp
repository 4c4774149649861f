#include "commands/byte_array_scanner.h"

namespace velkor {
namespace {

inline bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<ScannedArray> scan_byte_array(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p == end || *p != '[') return std::nullopt;
  ++p;
  ScannedArray out;
  // Every element takes at least two characters ("0,"), so this bound never
  // reallocates; untouched reserved pages cost no memory.
  out.bytes.reserve(text.size() / 2 + 1);
  while (p != end && is_ws(*p)) ++p;
  if (p != end && *p == ']') {
    out.end = static_cast<std::size_t>(p + 1 - text.data());
    return out;
  }
  for (;;) {
    while (p != end && is_ws(*p)) ++p;
    if (p == end || !is_digit(*p)) return std::nullopt;
    auto value = static_cast<unsigned>(*p++ - '0');
    if (value == 0) {
      if (p != end && is_digit(*p)) return std::nullopt;  // leading zero: not JSON
    } else {
      if (p != end && is_digit(*p)) {
        value = value * 10 + static_cast<unsigned>(*p++ - '0');
        if (p != end && is_digit(*p)) value = value * 10 + static_cast<unsigned>(*p++ - '0');
      }
      if (value > 255 || (p != end && is_digit(*p))) return std::nullopt;
    }
    // A fraction or exponent makes it something other than a plain integer.
    if (p != end && (*p == '.' || *p == 'e' || *p == 'E')) return std::nullopt;
    out.bytes.push_back(static_cast<std::uint8_t>(value));
    while (p != end && is_ws(*p)) ++p;
    if (p == end) return std::nullopt;
    if (*p == ',') {
      ++p;
      continue;
    }
    if (*p == ']') {
      out.end = static_cast<std::size_t>(p + 1 - text.data());
      return out;
    }
    return std::nullopt;
  }
}

}  // namespace velkor
