#include "recordings/file_stem.h"

#include "recordings/utf8_text.h"

namespace velkor {

std::string sanitize_file_stem(std::string_view order_no) {
  std::string replaced(order_no);
  for (char& c : replaced) {
    switch (c) {
      case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        c = '_';
        break;
      default:
        break;
    }
  }
  // Replacing first: " A/1 " becomes "A_1".
  const std::string_view trimmed = trim_white_space(replaced);
  if (trimmed.empty()) return "unknown";
  return std::string(trimmed);
}

}  // namespace velkor
