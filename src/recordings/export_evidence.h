#pragma once
#include <string>

#include "base/result.h"
#include "history/record.h"

namespace velkor {

struct RecordingContext;

// Writes the CSV of what the same history search finds into
// <saveDir>/Exports/velkor-evidence-YYYYmmdd-HHMMSS.csv and answers its path.
// The history lock is held from the search until the file is written.
Result<std::string> export_evidence(const RecordingContext& context, const HistoryFilter& filter);

}  // namespace velkor
