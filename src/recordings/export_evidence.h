#pragma once
#include <string>

#include "base/result.h"
#include "history/record.h"

namespace velkor {

struct AppState;

// Writes the CSV of what the same history search finds into
// <saveDir>/Exports/velkor-evidence-YYYYmmdd-HHMMSS.csv and answers its path.
// The history lock is held from the search until the file is written.
Result<std::string> export_evidence(AppState& state, const HistoryFilter& filter);

}  // namespace velkor
