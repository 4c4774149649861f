#include "recordings/file_stem.h"

#include "platform/file_name_rules.h"
#include "recordings/utf8_text.h"

namespace velkor {

std::string sanitize_file_stem(std::string_view order_no) {
  std::string replaced(order_no);
  for (char& c : replaced) {
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|': c = '_'; break;
      default:
        // A NUL would end the name early: the file would not be the one the
        // row names.
        if (!file_name_can_hold(c)) c = '_';
        break;
    }
  }
  // Replacing first: " A/1 " becomes "A_1".
  const std::string_view trimmed = trim_white_space(replaced);
  if (trimmed.empty()) return "unknown";
  if (is_device_name(trimmed)) return "_" + std::string(trimmed);
  return std::string(trimmed);
}

}  // namespace velkor
