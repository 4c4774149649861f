#pragma once
// Texts in this system are UTF-8; paths convert through that encoding on
// every platform (std::filesystem's plain string() would use the ANSI code
// page on Windows).
#include <filesystem>
#include <string>
#include <string_view>

namespace velkor {

inline std::filesystem::path utf8_to_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace velkor
