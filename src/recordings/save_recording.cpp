#include "recordings/save_recording.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <system_error>

#include "base/utf8_path.h"
#include "evidence/sha256.h"
#include "history/history_db.h"
#include "platform/clock.h"
#include "platform/os_error.h"
#include "platform/whole_file.h"
#include "recordings/clip_filing.h"
#include "recordings/file_name_fit.h"
#include "recordings/file_stem.h"
#include "recordings/media_probe.h"
#include "recordings/recording_context.h"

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

std::string invalid_extension_message(const std::string& ext) {
  // Shown shortened, cut on a character boundary so the text stays UTF-8.
  std::size_t cut = std::min<std::size_t>(ext.size(), 40);
  while (cut > 0 && cut < ext.size() && (static_cast<unsigned char>(ext[cut]) & 0xC0) == 0x80) --cut;
  const std::string shown = cut < ext.size() ? ext.substr(0, cut) + "..." : ext;
  return "invalid extension: \"" + shown + "\" (expected 1 to 16 ASCII letters or digits)";
}

namespace {

void remove_quietly(const fs::path& p) {
  std::error_code ignored;
  fs::remove(p, ignored);
}

// Names a clip can try in the temporary folder before giving up.
constexpr std::int64_t kTempNameTries = 1000;

// The clip's bytes in the system's temporary folder under a name no other
// process holds: velkor_<stem>_<milliseconds>.<ext>, created exclusively,
// the number counted on while a name is taken (another station's data
// home saving the same order in the same millisecond).
Result<fs::path> write_temp_clip(const fs::path& temp_dir, const std::string& stem, std::int64_t millis,
                                 const ClipToSave& clip) {
  for (std::int64_t n = millis; n < millis + kTempNameTries; ++n) {
    const fs::path path =
        temp_dir / utf8_to_path(fit_file_name("velkor_" + stem, "_" + std::to_string(n) + "." + clip.ext));
    auto written = write_new_whole_file(path, clip.bytes.data(), clip.bytes.size());
    if (!written) {
      remove_quietly(path);
      return written.failure();
    }
    if (*written) return path;
  }
  return fail("no free temporary name for the clip in " + path_to_utf8(temp_dir));
}

}  // namespace

Result<Record> save_recording(const RecordingContext& context, const ClipToSave& clip) {
  if (!is_acceptable_extension(clip.ext)) return fail(invalid_extension_message(clip.ext));
  // One moment of saving: the day folder, the temporary name and started_at
  // all derive from it.
  const TimePoint now = context.clock.now();
  const auto local = to_local_time(now);
  if (!local) return fail("the current time cannot be shown as a local date");
  auto day_folder = prepare_day_folder(context.settings_path, *local);
  if (!day_folder) return day_folder.failure();

  const std::string stem = sanitize_file_stem(clip.order_no);
  std::error_code ec;
  const fs::path temp_dir = fs::temp_directory_path(ec);
  if (ec) return fail(os_error_text(ec));
  // An MP4 is filed by a plain copy, which the kernel does so fast that
  // hashing inside the copy would show in the save; its bytes are hashed
  // here on a second thread instead, while they are written and copied.
  // (A future left unread waits for its thread: the bytes outlive it.)
  const bool filed_as_is = clip.ext == "mp4";
  std::future<std::string> sha256_of_written;
  if (filed_as_is) {
    sha256_of_written =
        std::async(std::launch::async | std::launch::deferred, [bytes = clip.bytes] { return sha256_of_bytes(bytes); });
  }
  auto temp = write_temp_clip(temp_dir, stem, unix_millis(now), clip);
  if (!temp) return temp.failure();
  const fs::path& temp_path = *temp;
  auto placed = place_clip(temp_path, *day_folder, stem, clip.ext, context.data_dir(),
                           filed_as_is ? CopyHashing::ByCaller : CopyHashing::InCopy);
  if (!placed) {
    // The page keeps the clip for a retry; a copy left here would only take
    // more of a disk that is likely full already.
    remove_quietly(temp_path);
    return placed.failure();
  }
  if (filed_as_is) placed->sha256 = sha256_of_written.get();
  remove_quietly(temp_path);

  NewRecord row = row_for_placed_clip(*placed, *local);
  row.order_no = clip.order_no;
  row.duration_sec = filed_clip_seconds(placed->path, clip.duration_sec);
  row.scan_method = clip.scan_method;
  row.operator_name = clip.operator_name;
  apply_marks(row, clip.marks);

  Result<std::int64_t> id = [&] {
    auto db = context.db.lock();
    return insert_record(*db, row);
  }();
  if (!id) return id.failure();
  context.stamper.nudge();

  return inserted_record(*id, row);
}

}  // namespace velkor
