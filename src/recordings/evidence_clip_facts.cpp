/*
 * Builds one ClipFacts per row, in row order, choosing for each between the local history and what
 * the server's row claims.
 */
#include "recordings/evidence_clip_facts.h"

#include "history/clip_fingerprints.h"
#include "history/queues/archive_queue.h"
#include "recordings/recording_context.h"

namespace velkor {

Result<std::vector<ClipFacts>> evidence_clip_facts(const RecordingContext& context, const EvidenceRows& rows) {
  std::vector<ClipFacts> out(rows.records.size());
  std::string own_id;
  if (rows.stations) {
    auto mine = context.shared.own_station_id();
    // If the id cannot be had, own_id stays empty and server rows that name a station are treated
    // as claims.
    if (mine) own_id = *mine;
  }
  auto db = context.db.lock();
  for (std::size_t i = 0; i < rows.records.size(); ++i) {
    ClipFacts& facts = out[i];
    facts.file_path = rows.records[i].file_path;
    const bool from_server = rows.stations && i < rows.facts.size();
    const auto as_claim = [&] {
      facts.own = false;
      facts.sha256 = rows.facts[i].sha256;
      facts.archive_path = rows.facts[i].archive_path;
      facts.station_name = (*rows.stations)[i];
    };
    if (from_server && rows.facts[i].station_id != own_id) {
      as_claim();
      continue;
    }
    // This station's row: what its own history holds is the latest word.
    auto clip = stored_clip(*db, rows.records[i].id);
    if (!clip) return clip.failure();
    // The same id is not enough: a missing local row or a different file path turns the row into a
    // claim.
    if (from_server && (!*clip || (*clip)->file_path != facts.file_path)) {
      as_claim();
      continue;
    }
    // A local row without a stored clip keeps an empty SHA-256 and is not an error.
    if (*clip) facts.sha256 = (*clip)->sha256;
    auto archived = archived_path_of(*db, rows.records[i].id);
    if (!archived) return archived.failure();
    facts.archive_path = *archived;
  }
  return out;
}

}  // namespace velkor
