#pragma once
// The application data directory holds the history, the settings (with the
// shared history server's password) and the station's signing key: on a PC
// with several accounts only the station's own user may read it.
//
// POSIX: the folder is 0700 and every file the app writes in it 0600.
// Windows: the per-user application data folder (%APPDATA%) already carries
// an ACL that gives only that user, SYSTEM and administrators access, and
// files created in it inherit it; nothing is changed there.
#include <filesystem>

#include "base/result.h"

namespace velkor {

// Creates the folder and its missing parents; the folder itself owner-only.
Status create_private_folder(const std::filesystem::path& folder);

// Takes group and other access away from the folder, the files directly in
// it, and everything below the named sub-folders (an older version created
// them 0755 and 0644). Other sub-folders are only closed themselves: what is
// below a closed folder cannot be reached anyway.
void tighten_private_folder(const std::filesystem::path& folder,
                            std::initializer_list<std::filesystem::path> walked_subfolders);

}  // namespace velkor
