/*
 * Turns a clip's row into a file this machine can open, trying the recorded path first and the
 * archive copy second. clip_facts() gathers paths and hash from the local or the shared history,
 * and find_clip() decides from those facts and the disk without touching a database. An archive
 * copy or another station's file whose hash differs is answered as Changed with no path, so
 * callers can tell a wrong file from none.
 */
#include "archive/clip_source.h"

#include <system_error>

#include "app/app_state.h"
#include "archive/archive_copy.h"
#include "archive/archive_settings.h"
#include "base/utf8_path.h"
#include "evidence/sha256.h"
#include "history/archive_queue.h"
#include "history/clip_fingerprints.h"
#include "recordings/verify_recording.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// The error_code overload makes a path that cannot be looked up count as no file instead of
// throwing.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

// Hashes a candidate against the stored SHA-256.
Result<ClipHashCheck> compare(const fs::path& file, const std::string& sha256) {
  // Without a stored hash there is nothing to compare, so the file is not read. A failed read
  // below is an error and not Changed, which would call an unreadable file altered.
  if (sha256.empty()) return ClipHashCheck::NoStoredHash;
  auto now = sha256_of_file(file);
  if (!now) return now.failure();
  return *now == sha256 ? ClipHashCheck::Matches : ClipHashCheck::Changed;
}

}  // namespace

const char* clip_source_name(ClipSource source) {
  switch (source) {
    case ClipSource::Local: return "local";
    case ClipSource::Archive: return "archive";
    case ClipSource::None: return "none";
  }
  return "none";
}

Result<FoundClip> find_clip(const ClipFacts& facts, const fs::path& archive_root, bool check_own) {
  const fs::path local = utf8_to_path(facts.file_path);
  std::optional<FoundClip> changed_local;
  if (is_file(local)) {
    // Answered without reading the file, so opening a large clip does not wait for a hash.
    if (facts.own && !check_own) return FoundClip{ClipSource::Local, local, ClipHashCheck::NotChecked};
    auto check = compare(local, facts.sha256);
    if (!check) return check.failure();
    // This station's own file is its clip, changed or not; a file at the
    // same path on another station is that station's clip only if equal.
    if (facts.own || *check != ClipHashCheck::Changed) return FoundClip{ClipSource::Local, local, *check};
    // Not final yet: the archive may still hold the right bytes. This answer is used only if no
    // copy is found there.
    changed_local = FoundClip{ClipSource::None, {}, ClipHashCheck::Changed};
  }
  if (!archive_root.empty() && facts.archive_path) {
    const fs::path copy = archived_clip_path(archive_root, *facts.archive_path);
    if (is_file(copy)) {
      auto check = compare(copy, facts.sha256);
      if (!check) return check.failure();
      if (*check != ClipHashCheck::Changed) return FoundClip{ClipSource::Archive, copy, *check};
      return FoundClip{ClipSource::None, {}, ClipHashCheck::Changed};
    }
  }
  if (changed_local) return *changed_local;
  // No candidate existed at all, so the check stays NotChecked.
  return FoundClip{};
}

Result<ClipFacts> clip_facts(AppState& state, const std::string& station_id, std::int64_t id) {
  bool own = station_id.empty();
  if (!own) {
    // If this station's id is not known, own stays false and the row is looked up in the shared
    // history.
    auto mine = state.shared->own_station_id();
    own = mine && *mine == station_id;
  }
  if (own) {
    // One lock covers both reads, so the clip and its archive path come from the same state of the
    // history.
    auto db = state.db.lock();
    auto stored = stored_clip(*db, id);
    // The outer test is a failed read; the inner one is a read that worked and found no such row.
    if (!stored) return stored.failure();
    if (!*stored) return fail(kNoSuchRecordMessage);
    auto archived = archived_path_of(*db, id);
    if (!archived) return archived.failure();
    return ClipFacts{(*stored)->file_path, (*stored)->sha256, *archived, true, {}};
  }
  auto row = state.shared->clip(station_id, id);
  if (!row) return row.failure();
  if (!*row) return fail(kNoSuchRecordMessage);
  return ClipFacts{(*row)->file_path, (*row)->sha256, (*row)->archive_path, false, (*row)->station_name};
}

fs::path archive_root(const AppState& state) {
  const ArchiveSettings settings = load_archive_settings(state.data_dir());
  return settings.archiveDir.empty() ? fs::path() : utf8_to_path(settings.archiveDir);
}

}  // namespace velkor
