#include "recordings/clip_filing.h"

#include <system_error>

#include "base/utf8_path.h"
#include "evidence/sha256.h"
#include "history/record.h"
#include "platform/os_error.h"
#include "platform/partial_file.h"
#include "recordings/clip_path.h"
#include "recordings/media_probe.h"
#include "recordings/save_folder.h"
#include "recordings/save_recording.h"
#include "recordings/transcode.h"
#include "settings/settings_file.h"

namespace velkor {
namespace fs = std::filesystem;

namespace {

// A complete file is renamed to the first free clip name; should that name be
// taken between the choice and the rename, the next free one is tried.
Result<fs::path> file_under_free_name(const fs::path& partial, const fs::path& day_folder, const std::string& stem,
                                      const std::string& ext) {
  for (;;) {
    auto final_path = unique_clip_path(day_folder, stem, ext);
    if (!final_path) return final_path.failure();
    auto placed = move_into_place(partial, *final_path);
    if (placed) return *final_path;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(*final_path, ec))) return placed.failure();
  }
}

// Copies the clip to a partial file beside its final name and renames it
// there once complete, so that nothing half-copied ever carries a clip's name.
Result<PlacedClip> copy_clip(const fs::path& from, const fs::path& day_folder, const std::string& stem,
                             const std::string& ext, CopyHashing hashing) {
  const fs::path partial = partial_path_for(day_folder / ("clip." + ext));
  std::string sha256;
  if (hashing == CopyHashing::InCopy) {
    auto hashed = copy_file_with_sha256(from, partial);
    if (!hashed) {
      remove_partial(partial);
      return hashed.failure();
    }
    sha256 = *hashed;
  } else {
    std::error_code ec;
    fs::copy_file(from, partial, fs::copy_options::none, ec);
    if (ec) {
      remove_partial(partial);
      return fail(os_error_text(ec));
    }
  }
  auto final_path = file_under_free_name(partial, day_folder, stem, ext);
  if (!final_path) {
    remove_partial(partial);
    return final_path.failure();
  }
  return PlacedClip{*final_path, sha256};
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
  if (ext == "mp4") return copy_clip(source, day_folder, stem, "mp4", hashing);
  // ffmpeg writes under a partial name: a transcoding that stops half-way (a
  // full disk) must not leave an unplayable file under the order's name.
  const fs::path partial = partial_path_for(day_folder / "clip.mp4");
  // An ffmpeg that claims success but wrote nothing must not cost the clip:
  // the source is only let go once the MP4 is really there.
  const auto made = [&partial](const Status& run) {
    std::error_code ec;
    return run.ok() && fs::is_regular_file(partial, ec);
  };
  // A picture already in H.264 only changes its container, in a fraction of
  // a second; any other, or one that ffmpeg cannot copy, is encoded anew.
  if ((holds_h264_video(source) && made(remux_to_mp4(source, partial, data_dir))) ||
      made(transcode_to_mp4(source, partial, data_dir))) {
    // ffmpeg wrote the file, so it is read once; a clip that cannot be read
    // back is still filed, without a fingerprint.
    auto sha256 = sha256_of_file(partial);
    auto final_path = file_under_free_name(partial, day_folder, stem, "mp4");
    if (final_path) return PlacedClip{*final_path, sha256 ? *sha256 : std::string()};
  }
  remove_partial(partial);
  // Without a usable ffmpeg the clip keeps the format it arrived in; the
  // transcoding's error text is not the user's concern.
  return copy_clip(source, day_folder, stem, ext, CopyHashing::InCopy);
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
