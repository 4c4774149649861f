#pragma once
// The filing rules every clip goes through, whether it arrived whole
// (save_recording) or was journaled while it was recorded: a day folder under
// the save folder, a free name made from the order number, MP4 through
// ffmpeg when it can be made, the measured row.
#include <filesystem>
#include <string>

#include "base/result.h"
#include "history/history_db.h"
#include "platform/clock.h"

namespace velkor {

// The day folder of the moment of saving under the configured save folder,
// created with its parents. Fails when no save folder is set.
Result<std::filesystem::path> prepare_day_folder(const std::filesystem::path& settings_path, const LocalTime& moment);

struct PlacedClip {
  std::filesystem::path path;
  std::string sha256;  // of the file as written into the day folder; empty: it could not be read back
};

// Who fingerprints an MP4, which is filed by a copy: the copy itself, reading
// and hashing in one pass, or the caller, who hashes the very bytes it wrote
// into the source while the kernel copies them (PlacedClip::sha256 then stays
// empty for the caller to fill in). Other clips are always hashed here.
enum class CopyHashing { InCopy, ByCaller };

// Puts a clip that is on disk into the day folder: MP4 is copied as it is,
// anything else becomes an MP4 through ffmpeg (H.264 by a copy of its
// picture, other codecs encoded with libx264), or is copied under its own
// extension when no MP4 can be made. The source stays where it is. The
// fingerprint of ffmpeg's output is taken by reading it once.
Result<PlacedClip> place_clip(const std::filesystem::path& source, const std::filesystem::path& day_folder,
                              const std::string& stem, const std::string& ext, const std::filesystem::path& data_dir,
                              CopyHashing hashing = CopyHashing::InCopy);

// The row of a placed clip: its path, the moment as started_at, its size and
// fingerprint.
NewRecord row_for_placed_clip(const PlacedClip& placed, const LocalTime& moment);

}  // namespace velkor
