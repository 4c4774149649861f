/*
 * Keeps a folder closed to other accounts through POSIX permission bits. One function creates the
 * folder and sets its mode; the other repairs what already exists, passing the folder, its direct
 * entries and chosen subtrees to one helper. On Windows only the creation does anything.
 */
#include "platform/private_folder.h"

#include <system_error>

#include "platform/os_error.h"

namespace velkor {
namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
constexpr fs::perms kShared = fs::perms::group_all | fs::perms::others_all;

void close_to_others(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  // A link is left alone: its target may be anything, anywhere.
  if (ec || fs::is_symlink(st)) return;
  if ((st.permissions() & kShared) == fs::perms::none) return;
  // 0644 loses 044 and becomes 0600, 0755 becomes 0700; the owner's bits stay as they are.
  fs::permissions(p, kShared, fs::perm_options::remove | fs::perm_options::nofollow, ec);
}
#endif

}  // namespace

Status create_private_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec));
#ifndef _WIN32
  // Set explicitly, because create_directories leaves the mode of an existing folder alone and
  // gives a new one the umask's.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return fail(os_error_text(ec));
#endif
  return success();
}

void tighten_private_folder(const fs::path& folder, std::initializer_list<fs::path> walked_subfolders) {
#ifdef _WIN32
  (void)folder;
  (void)walked_subfolders;
#else
  close_to_others(folder);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    close_to_others(it->path());
  }
  for (const fs::path& sub : walked_subfolders) {
    for (fs::recursive_directory_iterator it(folder / sub, ec), end; !ec && it != end; it.increment(ec)) {
      close_to_others(it->path());
    }
  }
#endif
}

}  // namespace velkor
