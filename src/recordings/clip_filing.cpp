#include "recordings/clip_filing.h"

#include <system_error>

#include "base/utf8_path.h"
#include "evidence/sha256.h"
#include "history/record.h"
#include "platform/os_error.h"
#include "recordings/clip_path.h"
#include "recordings/save_folder.h"
#include "recordings/save_recording.h"
#include "recordings/transcode.h"
#include "settings/settings_file.h"

namespace velkor {
namespace fs = std::filesystem;

namespace {

// Copies into a name that unique_clip_path found free, refusing to replace
// anything that appeared there meanwhile.
Result<PlacedClip> copy_clip(const fs::path& from, const fs::path& to, CopyHashing hashing) {
  if (hashing == CopyHashing::InCopy) {
    auto sha256 = copy_file_with_sha256(from, to);
    if (!sha256) return sha256.failure();
    return PlacedClip{to, *sha256};
  }
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::none, ec);
  if (ec) {
    // A copy that broke off must not leave half a clip under a clip's name;
    // one that found the name taken has written nothing of its own there.
    if (ec != std::errc::file_exists) {
      std::error_code ignored;
      fs::remove(to, ignored);
    }
    return fail(os_error_text(ec));
  }
  return PlacedClip{to, std::string()};
}

}  // namespace

Result<fs::path> prepare_day_folder(const fs::path& settings_path, const LocalTime& moment) {
  const AppSettings settings = load_app_settings(settings_path);
  if (settings.saveDir.empty()) return fail(kSaveDirNotSetMessage);
  const auto save_folder = save_folder_path(settings.saveDir);
  if (!save_folder) return save_folder.failure();
  const fs::path day_folder = *save_folder / format_local(moment, "%Y-%m-%d");
  std::error_code ec;
  fs::create_directories(day_folder, ec);
  if (ec) return fail(os_error_text(ec));
  return day_folder;
}

Result<PlacedClip> place_clip(const fs::path& source, const fs::path& day_folder, const std::string& stem,
                              const std::string& ext, const fs::path& data_dir, CopyHashing hashing) {
  if (ext == "mp4") {
    auto final_path = unique_clip_path(day_folder, stem, "mp4");
    if (!final_path) return final_path.failure();
    return copy_clip(source, *final_path, hashing);
  }
  auto output = unique_clip_path(day_folder, stem, "mp4");
  if (!output) return output.failure();
  std::error_code ec;
  // An ffmpeg that claims success but wrote nothing must not cost the clip:
  // the source is only let go once the MP4 is really there.
  if (transcode_to_mp4(source, *output, data_dir) && fs::is_regular_file(*output, ec)) {
    // ffmpeg wrote the file, so it is read once; a clip that cannot be read
    // back is still filed, without a fingerprint.
    auto sha256 = sha256_of_file(*output);
    return PlacedClip{*output, sha256 ? *sha256 : std::string()};
  }
  // Without a usable ffmpeg the clip keeps the format it arrived in; the
  // transcoding's error text is not the user's concern.
  auto final_path = unique_clip_path(day_folder, stem, ext);
  if (!final_path) return final_path.failure();
  return copy_clip(source, *final_path, CopyHashing::InCopy);
}

NewRecord row_for_placed_clip(const PlacedClip& placed, const LocalTime& moment) {
  std::error_code ec;
  const auto length = fs::file_size(placed.path, ec);
  NewRecord row;
  row.file_path = path_to_utf8(placed.path);
  row.clip_sha256 = placed.sha256;
  row.started_at = rfc3339_local(moment);
  row.file_size_mb = ec ? 0.0 : size_in_mb(length);
  return row;
}

}  // namespace velkor
