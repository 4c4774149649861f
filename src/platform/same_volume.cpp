/*
 * Compares the volumes of two paths: by mount root on Windows, by device number elsewhere. If
 * either lookup fails the answer is empty, which callers must keep apart from false.
 */
#include "platform/same_volume.h"

#ifdef _WIN32
#include <windows.h>

#include <array>
#include <cwctype>
#include <string>
#else
#include <sys/stat.h>
#endif

namespace velkor {

#ifdef _WIN32
namespace {

std::optional<std::wstring> volume_of(const std::filesystem::path& p) {
  std::array<wchar_t, MAX_PATH + 1> root{};
  if (!GetVolumePathNameW(p.c_str(), root.data(), static_cast<DWORD>(root.size()))) return std::nullopt;
  std::wstring text(root.data());
  // Windows ignores case in these roots, so "D:\" and "d:\" must compare equal.
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace

std::optional<bool> on_same_volume(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto va = volume_of(a);
  const auto vb = volume_of(b);
  if (!va || !vb) return std::nullopt;
  return *va == *vb;
}
#else
std::optional<bool> on_same_volume(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {};
  struct stat sb {};
  // stat follows links, so a link counts as lying where its target does.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return std::nullopt;
  return sa.st_dev == sb.st_dev;
}
#endif

}  // namespace velkor
