/*
 * Opens a file through C stdio, widening the mode on Windows because _wfopen takes both arguments
 * as wide text.
 */
#include "platform/open_file.h"

#ifdef _WIN32
#include <string>
#endif

namespace velkor {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
  std::wstring wide_mode;
  // Mode letters are ASCII, so each one widens by a plain cast.
  for (const char* c = mode; *c != '\0'; ++c) wide_mode.push_back(static_cast<wchar_t>(*c));
  return ::_wfopen(path.c_str(), wide_mode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace velkor
