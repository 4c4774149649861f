#include "recordings/save_recording.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/app_state.h"
#include "evidence/sha256.h"
#include "history/history_db.h"
#include "platform/clock.h"
#include "platform/os_error.h"
#include "platform/whole_file.h"
#include "recordings/clip_path.h"
#include "recordings/file_stem.h"
#include "recordings/transcode.h"
#include "recordings/utf8_path.h"
#include "settings/settings_file.h"

namespace velkor {
namespace fs = std::filesystem;

bool is_acceptable_extension(const std::string& ext) {
  if (ext.empty() || ext.size() > 16) return false;
  for (const char c : ext) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

namespace {

// Copies into a name that unique_clip_path found free, refusing to replace
// anything that appeared there meanwhile; answers the SHA-256 of the bytes
// written, taken in the same pass.
Result<std::string> copy_clip(const fs::path& from, const fs::path& to) { return copy_file_with_sha256(from, to); }

void remove_quietly(const fs::path& p) {
  std::error_code ignored;
  fs::remove(p, ignored);
}

}  // namespace

Result<Record> save_recording(AppState& state, const ClipToSave& clip) {
  if (!is_acceptable_extension(clip.ext)) {
    // Shown shortened, cut on a character boundary so the text stays UTF-8.
    std::size_t cut = std::min<std::size_t>(clip.ext.size(), 40);
    while (cut > 0 && cut < clip.ext.size() && (static_cast<unsigned char>(clip.ext[cut]) & 0xC0) == 0x80) --cut;
    const std::string shown = cut < clip.ext.size() ? clip.ext.substr(0, cut) + "..." : clip.ext;
    return fail("invalid extension: \"" + shown + "\" (expected 1 to 16 ASCII letters or digits)");
  }
  const AppSettings settings = load_app_settings(state.settings_path);
  if (settings.saveDir.empty()) return fail(kSaveDirNotSetMessage);

  // One moment of saving: the day folder, the temporary name and started_at
  // all derive from it.
  const TimePoint now = state.clock.now();
  const auto local = to_local_time(now);
  if (!local) return fail("the current time cannot be shown as a local date");

  const fs::path day_folder = utf8_to_path(settings.saveDir) / format_local(*local, "%Y-%m-%d");
  std::error_code ec;
  fs::create_directories(day_folder, ec);
  if (ec) return fail(os_error_text(ec));

  const std::string stem = sanitize_file_stem(clip.order_no);
  const fs::path temp_dir = fs::temp_directory_path(ec);
  if (ec) return fail(os_error_text(ec));
  const fs::path temp_path =
      temp_dir / utf8_to_path("velkor_" + stem + "_" + std::to_string(unix_millis(now)) + "." + clip.ext);
  if (auto written = write_whole_file(temp_path, clip.bytes.data(), clip.bytes.size()); !written) {
    return written.failure();
  }

  fs::path final_path;
  std::string fingerprint;  // SHA-256 of the clip as filed
  if (clip.ext == "mp4") {
    final_path = unique_clip_path(day_folder, stem, "mp4");
    auto copied = copy_clip(temp_path, final_path);
    if (!copied) return copied.failure();
    fingerprint = *copied;
    remove_quietly(temp_path);
  } else {
    const fs::path output = unique_clip_path(day_folder, stem, "mp4");
    // An ffmpeg that claims success but wrote nothing must not cost the clip:
    // the received bytes are only let go once the MP4 is really there.
    if (transcode_to_mp4(temp_path, output, state.data_dir()) && fs::is_regular_file(output, ec)) {
      remove_quietly(temp_path);
      final_path = output;
      // ffmpeg wrote the file, so it is read once; a clip that cannot be
      // read back is still filed, without a fingerprint.
      if (auto hashed = sha256_of_file(final_path)) fingerprint = *hashed;
    } else {
      // Without a usable ffmpeg the clip keeps the format it arrived in; the
      // transcoding's error text is not the user's concern.
      final_path = unique_clip_path(day_folder, stem, clip.ext);
      auto copied = copy_clip(temp_path, final_path);
      if (!copied) return copied.failure();
      fingerprint = *copied;
      remove_quietly(temp_path);
    }
  }

  const auto length = fs::file_size(final_path, ec);
  NewRecord row;
  row.order_no = clip.order_no;
  row.file_path = path_to_utf8(final_path);
  row.started_at = rfc3339_local(*local);
  row.duration_sec = clip.duration_sec;
  row.file_size_mb = ec ? 0.0 : size_in_mb(length);
  row.scan_method = clip.scan_method;
  row.operator_name = clip.operator_name;
  row.clip_sha256 = fingerprint;

  Result<std::int64_t> id = [&] {
    auto db = state.db.lock();
    return insert_record(*db, row);
  }();
  if (!id) return id.failure();

  Record saved;
  saved.id = *id;
  saved.order_no = row.order_no;
  saved.file_path = row.file_path;
  saved.started_at = row.started_at;
  saved.duration_sec = row.duration_sec;
  saved.file_size_mb = row.file_size_mb;
  saved.scan_method = row.scan_method;
  saved.operator_name = row.operator_name;
  return saved;
}

}  // namespace velkor
