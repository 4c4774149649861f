/*
 * Turns a row's station and id into either a checked file to send or a refusal with an HTTP
 * status. look_up gathers the facts and places through a reader, and open then works from that
 * ClipLookup alone. open holds two kinds of lock: a mutex per row, kept for the whole check, and
 * mutex_, held briefly around the two maps and not during the hash. The row mutex is taken first
 * and mutex_ inside it. Only successful checks are remembered, so a refused row is examined again
 * on the next request.
 */
#include "web/answers/clip_gate.h"

#include <sys/stat.h>

#include <chrono>

#include "app/app_state.h"
#include "archive/archive_settings.h"
#include "base/utf8_path.h"
#include "recordings/archived_clip_path.h"
#include "recordings/clip_source.h"
#include "recordings/verify_recording.h"
#include "shared_history/shared_history.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMostVerdicts = 4096;
constexpr const char* kChangedMessage = "ไม่เปิดคลิปนี้: ไฟล์ไม่ตรงกับค่า SHA-256 ตอนบันทึก";
constexpr const char* kUncheckableMessage = "ไม่เปิดคลิปนี้: คลิปของสถานีอื่นไม่มีค่า SHA-256 ตอนบันทึกให้ตรวจ";
constexpr const char* kMovingMessage = "ไฟล์คลิปกำลังเปลี่ยน ลองใหม่อีกครั้ง";

}  // namespace

// Follows symbolic links, as stat does, and answers nothing for a missing file, a folder or a
// device. The time is folded into nanoseconds: 5 s and 20 ns become 5000000020, so two writes
// within one second can still differ.
std::optional<FileStamp> file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{static_cast<std::uintmax_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Returns a shared_ptr so that the mutex outlives a sweep of the map while a request still holds
// it.
std::shared_ptr<std::mutex> ClipGate::row_mutex(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (row_mutexes_.size() >= kMostVerdicts) {
    for (auto it = row_mutexes_.begin(); it != row_mutexes_.end();) {
      // A count of 1 means that only the map holds the mutex. Copies are handed out under mutex_,
      // so the count cannot rise during the sweep. Erasing a mutex in use would let a second
      // request for that row make a new one and hash alongside the first.
      it = it->second.use_count() == 1 ? row_mutexes_.erase(it) : std::next(it);
    }
  }
  auto& m = row_mutexes_[key];
  if (!m) m = std::make_shared<std::mutex>();
  return m;
}

std::variant<ClipLookup, ClipRefusal> ClipGate::look_up(AppState& state, const std::string& station_id,
                                                        std::int64_t id) {
  auto facts = clip_facts(state, station_id, id);
  if (!facts) {
    // A row no history here knows of, or a station with no shared server
    // to ask, is simply not found.
    const bool unknown = facts.error() == kNoSuchRecordMessage || facts.error() == kNoServerMessage;
    return ClipRefusal{unknown ? 404 : 502, facts.error()};
  }
  // With an empty station id, row 7 gets the key "/7"; the station part keeps equal row ids of
  // different stations apart.
  return ClipLookup{station_id + "/" + std::to_string(id), std::move(*facts),
                    clip_places(state, archive_root(state.data_dir()))};
}

std::variant<ServableClip, ClipRefusal> ClipGate::open(const ClipLookup& row) {
  const ClipFacts& facts = row.facts;
  const std::string& key = row.key;
  // One hash per row at a time: the parallel range requests of one video
  // wait for the first one's verdict.
  const auto row_lock_mutex = row_mutex(key);
  std::lock_guard row_lock(*row_lock_mutex);
  {
    std::lock_guard lock(mutex_);
    auto it = verdicts_.find(key);
    if (it != verdicts_.end()) {
      const Verdict& v = it->second;
      const auto now = file_stamp(v.clip.path);
      // A verdict holds only while the row's stored SHA-256 and the file's stamp both match. If
      // either differs or the file is gone, the entry is dropped and the full check below runs
      // again.
      if (v.sha256 == facts.sha256 && now && *now == FileStamp{v.clip.size, v.clip.mtime_ns}) return v.clip;
      verdicts_.erase(it);
    }
  }
  // Stamps taken before the hash: a file written to meanwhile is not kept
  // as checked.
  const fs::path& archive = row.places.archive_root;
  // Both candidates are stamped because which one find_clip will choose is not known yet.
  const fs::path local = utf8_to_path(facts.file_path);
  const auto local_before = file_stamp(local);
  const auto archived_before = facts.archive_path && !archive.empty()
                                   ? file_stamp(archived_clip_path(archive, *facts.archive_path))
                                   : std::nullopt;
  auto found = find_clip(facts, row.places, /*check_own=*/true);
  if (!found) return ClipRefusal{500, found.error()};
  if (found->source == ClipSource::None) {
    if (found->check == ClipHashCheck::Changed) return ClipRefusal{409, kChangedMessage};
    return ClipRefusal{404, facts.own ? kClipNowhereMessage : kClipNowhereAtStationMessage + facts.station_name};
  }
  if (found->check == ClipHashCheck::Changed) return ClipRefusal{409, kChangedMessage};
  // An own clip without a stored hash passes this point; only clips of other stations are refused
  // for lacking one.
  if (found->check == ClipHashCheck::NoStoredHash && !facts.own) return ClipRefusal{403, kUncheckableMessage};
  const auto before = found->source == ClipSource::Archive ? archived_before : local_before;
  const auto after = file_stamp(found->path);
  // Equal stamps on both sides of the hash tie the verdict to the file that was read. A missing
  // stamp counts as a change, so the browser is told to try again.
  if (!before || !after || !(*before == *after)) return ClipRefusal{503, kMovingMessage};

  ServableClip clip{found->path, after->size, after->mtime_ns, clip_source_name(found->source)};
  std::lock_guard lock(mutex_);
  // A full cache is emptied whole; the cost is one new hash per row when it is next opened.
  if (verdicts_.size() >= kMostVerdicts) verdicts_.clear();
  verdicts_[key] = Verdict{facts.sha256, clip};
  return clip;
}

}  // namespace velkor
