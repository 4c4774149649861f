/*
 * Finds the file behind a history row and says how it compares with the row's SHA-256. clip_facts
 * reads the row from this station's database or from the shared one, clip_places gathers the
 * folders, and find_clip combines the two. An own row's local path is used as it stands; archived
 * copies and other stations' paths must first resolve to a regular file inside a permitted folder.
 * A result with source None carries no path, but its hash check still tells why nothing was
 * offered.
 */
#include "recordings/clip_source.h"

#include <algorithm>
#include <initializer_list>
#include <system_error>

#include "base/utf8_path.h"
#include "evidence/sha256.h"
#include "history/clip_fingerprints.h"
#include "history/queues/archive_queue.h"
#include "recordings/archived_clip_path.h"
#include "recordings/recording_context.h"
#include "recordings/save_folder.h"
#include "recordings/verify_recording.h"
#include "settings/settings_file.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

bool is_file(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

// Hashes a candidate against the stored SHA-256.
Result<ClipHashCheck> compare(const fs::path& file, const std::string& sha256) {
  // Rows without a fingerprint get their own answer, and the file is not read.
  if (sha256.empty()) return ClipHashCheck::NoStoredHash;
  auto now = sha256_of_file(file);
  if (!now) return now.failure();
  return *now == sha256 ? ClipHashCheck::Matches : ClipHashCheck::Changed;
}

// Compares part by part, not as text: /srv/clips2/a.mp4 is not within /srv/clips, because "clips2"
// differs from "clips". Both paths must already be free of links and "..", or the comparison means
// nothing.
bool is_within(const fs::path& resolved, const fs::path& folder) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), resolved.begin(), resolved.end());
  // A trailing separator of the folder leaves one empty part.
  return f == folder.end() || (std::next(f) == folder.end() && f->empty());
}

// Empty when the folder is unset or cannot be resolved; readable_inside skips such a root, so it
// admits no file.
fs::path resolved_folder(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty()) return {};
  fs::path out = fs::canonical(folder, ec);
  return ec ? fs::path() : out;
}

// The file a candidate path leads to once every link is resolved, when it
// is a regular file inside one of `folders` and outside the data directory;
// else nothing.
fs::path readable_inside(const fs::path& candidate, std::initializer_list<const fs::path*> folders,
                         const fs::path& data_dir) {
  if (candidate.empty() || !candidate.is_absolute()) return {};
  std::error_code ec;
  // Links are resolved before the folder checks, so a link inside a permitted folder that points
  // elsewhere is judged by its target. The resolved path is also what the caller gets.
  fs::path resolved = fs::canonical(candidate, ec);
  if (ec || !fs::is_regular_file(fs::status(resolved, ec)) || ec) return {};
  const fs::path data = resolved_folder(data_dir);
  // Tested before the permitted folders, so a data directory that lies within the save folder
  // stays excluded.
  if (!data.empty() && is_within(resolved, data)) return {};
  for (const fs::path* folder : folders) {
    const fs::path root = resolved_folder(*folder);
    if (!root.empty() && is_within(resolved, root)) return resolved;
  }
  return {};
}

// This station's own row: its file as it is; else its archived copy once
// that matches (or when no SHA-256 was stored, as such rows always were).
Result<FoundClip> find_own_clip(const ClipFacts& facts, const ClipPlaces& places, bool check_own) {
  const fs::path local = utf8_to_path(facts.file_path);
  if (is_file(local)) {
    // Skips reading the whole file when the caller does not need the check; this shortcut covers
    // only the local file, and an archived copy is hashed regardless of check_own.
    if (!check_own) return FoundClip{ClipSource::Local, local, ClipHashCheck::NotChecked};
    auto check = compare(local, facts.sha256);
    if (!check) return check.failure();
    // A local file that no longer matches is still returned, marked Changed, and the archive is
    // not consulted.
    return FoundClip{ClipSource::Local, local, *check};
  }
  if (places.archive_root.empty() || !facts.archive_path) return FoundClip{};
  const fs::path copy = readable_inside(archived_clip_path(places.archive_root, *facts.archive_path),
                                        {&places.archive_root}, places.data_dir);
  if (copy.empty()) return FoundClip{};
  auto check = compare(copy, facts.sha256);
  if (!check) return check.failure();
  // Unlike the local file, an altered archived copy is withheld: the caller learns Changed but
  // gets no path.
  if (*check == ClipHashCheck::Changed) return FoundClip{ClipSource::None, {}, ClipHashCheck::Changed};
  return FoundClip{ClipSource::Archive, copy, *check};
}

// Another station's row: the file at its path (a save folder the stations
// share) or its archived copy, whichever matches the row's SHA-256.
Result<FoundClip> find_claimed_clip(const ClipFacts& facts, const ClipPlaces& places) {
  // The fingerprint is the only proof that a file belongs to another station's row, so without one
  // no file is looked for.
  if (facts.sha256.empty()) return FoundClip{ClipSource::None, {}, ClipHashCheck::NoStoredHash};
  const fs::path at_path =
      readable_inside(utf8_to_path(facts.file_path), {&places.save_folder, &places.archive_root}, places.data_dir);
  const fs::path archived = places.archive_root.empty() || !facts.archive_path
                                ? fs::path()
                                : readable_inside(archived_clip_path(places.archive_root, *facts.archive_path),
                                                  {&places.archive_root}, places.data_dir);
  bool changed = false;
  // The file at the row's own path is tried first; a mismatch there does not end the search, as
  // the archived copy may still match.
  for (const auto& [path, source] :
       {std::pair{at_path, ClipSource::Shared}, std::pair{archived, ClipSource::Archive}}) {
    if (path.empty()) continue;
    auto check = compare(path, facts.sha256);
    if (!check) return check.failure();
    if (*check == ClipHashCheck::Matches) return FoundClip{source, path, ClipHashCheck::Matches};
    // The stored hash is not empty here, so anything but Matches is a mismatch. If no candidate
    // was found, the flag stays false and the result says NotChecked.
    changed = true;
  }
  return FoundClip{ClipSource::None, {}, changed ? ClipHashCheck::Changed : ClipHashCheck::NotChecked};
}

}  // namespace

const char* clip_source_name(ClipSource source) {
  switch (source) {
    case ClipSource::Local: return "local";
    case ClipSource::Archive: return "archive";
    case ClipSource::Shared: return "shared";
    case ClipSource::None: return "none";
  }
  return "none";
}

ClipPlaces clip_places(const RecordingContext& context, fs::path archive_root) {
  ClipPlaces places{context.data_dir(), {}, std::move(archive_root)};
  // With no usable save folder the field stays empty, and other stations' files can then be found
  // only under the archive folder.
  if (auto folder = save_folder_path(load_app_settings(context.settings_path).saveDir); folder) {
    places.save_folder = *folder;
  }
  return places;
}

Result<FoundClip> find_clip(const ClipFacts& facts, const ClipPlaces& places, bool check_own) {
  // check_own has no effect on another station's row, whose file is always compared.
  return facts.own ? find_own_clip(facts, places, check_own) : find_claimed_clip(facts, places);
}

Result<ClipFacts> clip_facts(const RecordingContext& context, const std::string& station_id, std::int64_t id) {
  bool own = station_id.empty();
  if (!own) {
    auto mine = context.shared.own_station_id();
    // When this station's own id cannot be obtained, a given id counts as another station's and
    // the row is read from the shared side.
    own = mine && *mine == station_id;
  }
  if (own) {
    // Held until the return, so the clip and its archive path are read under one lock.
    auto db = context.db.lock();
    auto stored = stored_clip(*db, id);
    if (!stored) return stored.failure();
    if (!*stored) return fail(kNoSuchRecordMessage);
    auto archived = archived_path_of(*db, id);
    if (!archived) return archived.failure();
    // The station name stays empty for an own row; only rows of other stations carry one.
    return ClipFacts{(*stored)->file_path, (*stored)->sha256, *archived, true, {}};
  }
  auto row = context.shared.clip(station_id, id);
  if (!row) return row.failure();
  if (!*row) return fail(kNoSuchRecordMessage);
  return ClipFacts{(*row)->file_path, (*row)->sha256, (*row)->archive_path, false, (*row)->station_name};
}

}  // namespace velkor
