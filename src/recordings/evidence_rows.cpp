/*
 * Picks the source of the rows once, so that records, stations and facts come from the same
 * search.
 */
#include "recordings/evidence_rows.h"

#include "history/history_db.h"
#include "recordings/evidence_csv.h"

namespace velkor {

std::string EvidenceRows::csv() const { return evidence_csv(records, stations ? &*stations : nullptr); }

Result<EvidenceRows> find_evidence_rows(const RecordingContext& context, const HistoryFilter& filter) {
  if (auto shared = context.shared.search(filter)) {
    return EvidenceRows{std::move(shared->records), std::move(shared->stations), std::move(shared->facts)};
  }
  // Reached whenever the shared search gives no result; a failure here is the one reported.
  auto db = context.db.lock();
  auto records = query_records(*db, filter);
  if (!records) return records.failure();
  return EvidenceRows{std::move(*records), std::nullopt, {}};
}

}  // namespace velkor
