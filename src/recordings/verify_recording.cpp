/*
 * Reads a record's row, then tests its clip from the cheapest question to the dearest: is there a
 * file, is there a stored hash, and only then do the two hashes agree. A missing file or hash is
 * an answer, not a failure.
 */
#include "recordings/verify_recording.h"

#include <filesystem>
#include <system_error>

#include "base/utf8_path.h"
#include "evidence/sha256.h"
#include "history/clip_fingerprints.h"

namespace velkor {

const char* clip_check_name(ClipCheck check) {
  switch (check) {
    case ClipCheck::Matches: return "matches";
    case ClipCheck::Changed: return "changed";
    case ClipCheck::Missing: return "missing";
    case ClipCheck::NoStoredHash: return "no_stored_hash";
  }
  return "missing";
}

Result<ClipCheck> verify_recording(LockedHistory& history, std::int64_t id) {
  // The lambda bounds the life of `db`, so the lock is released before the file is touched.
  auto row = [&] {
    auto db = history.lock();
    return stored_clip(*db, id);
  }();
  // Two layers: the outer one is a failed query, the inner one an id without a row.
  if (!row) return row.failure();
  if (!*row) return fail(kNoSuchRecordMessage);

  const std::filesystem::path clip = utf8_to_path((*row)->file_path);
  std::error_code ec;
  // The error-code form does not throw; a directory or a path that cannot be queried also counts
  // as Missing.
  if (!std::filesystem::is_regular_file(clip, ec)) return ClipCheck::Missing;
  if ((*row)->sha256.empty()) return ClipCheck::NoStoredHash;
  auto now = sha256_of_file(clip);
  if (!now) return now.failure();
  return *now == (*row)->sha256 ? ClipCheck::Matches : ClipCheck::Changed;
}

}  // namespace velkor
