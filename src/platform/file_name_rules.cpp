/*
 * Answers the platform's file name rules with one set of functions for Windows and another for the
 * rest, chosen when compiling. The Windows set works on UTF-8 text but counts in UTF-16 units.
 */
#include "platform/file_name_rules.h"

#ifdef _WIN32
#include <array>
#include <cctype>
#include <string>
#endif

namespace velkor {

#ifdef _WIN32

// The cast keeps UTF-8 bytes above 0x7F, negative where char is signed, from looking like control
// characters.
bool file_name_can_hold(char c) { return static_cast<unsigned char>(c) >= 0x20; }

// A four-byte UTF-8 character lies outside the basic plane and takes a surrogate pair; shorter
// ones take one unit.
std::size_t file_name_units(std::size_t utf8_length) { return utf8_length == 4 ? 2 : 1; }

bool is_device_name(std::string_view stem) {
  // The part before the first dot, trailing blanks ignored, decides.
  std::string_view base = stem.substr(0, stem.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper;
  for (const char c : base) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (const auto name : kPlain) {
    if (upper == name) return true;
  }
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
      upper[3] <= '9') {
    return true;
  }
  // COM¹, LPT², … (superscript digits, UTF-8 encoded).
  for (const std::string_view sup : {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) {
    // A superscript digit is two bytes, so such a name is five bytes long and passes the four-byte
    // test above unnoticed.
    if (upper == std::string("COM") + std::string(sup) || upper == std::string("LPT") + std::string(sup)) return true;
  }
  return false;
}

#else

bool file_name_can_hold(char c) { return c != '\0'; }

std::size_t file_name_units(std::size_t utf8_length) { return utf8_length; }

bool is_device_name(std::string_view) { return false; }

#endif

}  // namespace velkor
