#pragma once
// Where an archived copy lies: the archive folder joined with the path the
// history keeps relative to it ("/" between parts). The path comes from this
// station's history or from another station's row on the server.
#include <filesystem>
#include <string>

namespace velkor {

// The full path of an archived copy from its relative form; nothing is
// accepted that would lead outside the archive folder.
std::filesystem::path archived_clip_path(const std::filesystem::path& archive_root, const std::string& relative);

}  // namespace velkor
