#pragma once
// Pieces of text joined in one allocation, for statements built from names.
#include <initializer_list>
#include <string>
#include <string_view>

namespace velkor {

inline std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (std::string_view part : parts) out += part;
  return out;
}

}  // namespace velkor
