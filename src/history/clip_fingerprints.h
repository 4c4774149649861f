#pragma once
// The SHA-256 of each clip as it was filed, kept in the `clip_sha256` column
// of `records` (64 lower-case hex digits; NULL for rows filed before the
// column existed). It is not part of the Record and its JSON form.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace velkor {

class HistoryDb;

inline constexpr const char* kClipSha256Column = "clip_sha256";
inline constexpr const char* kClipSha256Definition = "TEXT";

struct StoredClip {
  std::string file_path;
  std::string sha256;  // empty: none was stored
};

// The caller holds the lock. Nothing when no row has this id.
Result<std::optional<StoredClip>> stored_clip(HistoryDb& db, std::int64_t id);

}  // namespace velkor
