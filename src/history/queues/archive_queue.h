#pragma once
// The queue of clips waiting to be copied into the archive folder, kept in
// history.db beside the records: every filed row is queued by a trigger in
// the same statement that files it, and stays queued (with its own back-off)
// until a copy has been read back and found equal. Archived entries outlive
// their row, since the archive keeps clips by its own retention.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace velkor {

class HistoryDb;

inline constexpr const char* kArchiveQueuePiece = "archive_queue";
// Queues the rows with ids in (after, up_to], for a history that had rows
// before it had the queue.
Status fill_archive_queue(HistoryDb& db, std::int64_t after, std::int64_t up_to);

// Creates the queue and its triggers; a history that had no queue yet
// queues its existing rows once.
Status create_archive_queue_schema(HistoryDb& db);

// What the copier needs of one waiting clip.
struct ArchiveJob {
  std::int64_t record_id = 0;
  std::string file_path;
  std::string local_day;  // the day folder: the first ten characters of started_at
  std::string sha256;     // stored at filing; empty: none
  std::int64_t attempts = 0;
};

// The oldest waiting clip whose next try is due at `now_s` (Unix seconds).
Result<std::optional<ArchiveJob>> next_archive_job(HistoryDb& db, std::int64_t now_s);

// The copy was read back equal: `archive_path` is relative to the archive
// folder, with "/" between its parts.
Status mark_archived(HistoryDb& db, std::int64_t record_id, const std::string& archive_path);
// Tried and failed; tried again from `next_try_s` on.
Status mark_archive_retry(HistoryDb& db, std::int64_t record_id, const std::string& error, std::int64_t next_try_s);
// Can never be archived (the clip is gone or no longer the one filed).
Status mark_archive_given_up(HistoryDb& db, std::int64_t record_id, const std::string& error);
// Every waiting clip is due at once (the folder came back, the settings changed).
Status retry_archive_now(HistoryDb& db);

// The archived copy of a row of this station, relative to the archive folder.
Result<std::optional<std::string>> archived_path_of(HistoryDb& db, std::int64_t record_id);

// Archived copies whose day is before `day` ("%Y-%m-%d").
Result<std::vector<std::pair<std::int64_t, std::string>>> archived_before(HistoryDb& db, const std::string& day);
// The copy was deleted by the archive's retention.
Status mark_archive_pruned(HistoryDb& db, std::int64_t record_id);

// Archive paths the server does not know yet: (record id, path; none once pruned).
Result<std::vector<std::pair<std::int64_t, std::optional<std::string>>>> unsent_archive_paths(HistoryDb& db, int limit);
Status mark_archive_paths_sent(HistoryDb& db, const std::vector<std::int64_t>& record_ids);
Result<std::int64_t> unsent_archive_path_count(HistoryDb& db);

struct ArchiveCounts {
  std::int64_t waiting = 0;
  std::int64_t archived = 0;
  std::int64_t given_up = 0;
  std::string last_error;  // of the most recent failed try still waiting
};
Result<ArchiveCounts> archive_counts(HistoryDb& db);

}  // namespace velkor
