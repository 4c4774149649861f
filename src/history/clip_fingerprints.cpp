#include "history/clip_fingerprints.h"

#include "history/sqlite_statement.h"

namespace velkor {

Result<std::optional<StoredClip>> stored_clip(HistoryDb& db, std::int64_t id) {
  Statement st(db, "SELECT file_path, COALESCE(clip_sha256, '') FROM records WHERE id = ?1");
  if (!st.prepared()) return fail(st.prepare_error());
  if (auto b = st.bind_int(1, id); !b) return b.failure();
  auto row = st.step();
  if (!row) return row.failure();
  if (!*row) return std::optional<StoredClip>{};
  auto path = st.column_text(0);
  if (!path) return path.failure();
  auto sha = st.column_text(1);
  if (!sha) return sha.failure();
  return std::optional<StoredClip>(StoredClip{std::move(*path), std::move(*sha)});
}

}  // namespace velkor
