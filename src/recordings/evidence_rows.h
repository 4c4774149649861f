#pragma once
// The rows an evidence export holds: the shared history's when its server
// answers (each with its station), the local history's otherwise.
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "history/record.h"
#include "recordings/recording_context.h"
#include "shared_history/server_history.h"

namespace velkor {

struct EvidenceRows {
  std::vector<Record> records;
  std::optional<std::vector<std::string>> stations;  // shared history only
  std::vector<SharedClipFacts> facts;                // shared history only, by record

  std::string csv() const;
};

Result<EvidenceRows> find_evidence_rows(const RecordingContext& context, const HistoryFilter& filter);

}  // namespace velkor
