/*
 * Looks up one record's file path and stored hash by id, giving an empty hash for NULL and an
 * empty optional when no row matches.
 */
#include "history/clip_fingerprints.h"

#include "history/sqlite_statement.h"

namespace velkor {

Result<std::optional<StoredClip>> stored_clip(HistoryDb& db, std::int64_t id) {
  auto row = query_row<std::string, std::string>(
      db, "SELECT file_path, COALESCE(clip_sha256, '') FROM records WHERE id = ?1", id);
  if (!row) return row.failure();
  if (!*row) return std::optional<StoredClip>{};
  auto& [path, sha] = **row;
  return std::optional<StoredClip>(StoredClip{std::move(path), std::move(sha)});
}

}  // namespace velkor
