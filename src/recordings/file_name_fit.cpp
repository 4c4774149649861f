/*
 * Shortens the stem of a file name, measured in the platform's name units, until stem and tail fit
 * together.
 */
#include "recordings/file_name_fit.h"

#include "platform/file_name_rules.h"
#include "recordings/utf8_text.h"

namespace velkor {
namespace {

std::size_t units_of(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t len = character_length(text, at);
    units += file_name_units(len);
    at += len;
  }
  return units;
}

}  // namespace

std::string fit_file_name(std::string_view stem, std::string_view tail) {
  const std::size_t tail_units = units_of(tail);
  // The subtraction is unsigned and would wrap for a tail over the limit, so the budget stops at
  // 0.
  const std::size_t budget = tail_units < kMaxFileNameUnits ? kMaxFileNameUnits - tail_units : 0;
  std::size_t used = 0;
  std::size_t cut = 0;
  while (cut < stem.size()) {
    const std::size_t len = character_length(stem, cut);
    const std::size_t units = file_name_units(len);
    // With a budget of 5 and characters of 3 units, one character is kept and 2 units stay unused.
    if (used + units > budget) break;
    used += units;
    cut += len;
  }
  return std::string(stem.substr(0, cut)) + std::string(tail);
}

}  // namespace velkor
