#pragma once
// What an export knows of each clip it lists: the SHA-256 stored at filing
// and the archived copy, from this station's history for its own rows and
// from the shared history's rows for the others'. A row on the server under
// this station's id is its own only when its history holds that row with
// the same file: anything else is a claim like another station's row.
#include <vector>

#include "base/result.h"
#include "recordings/clip_source.h"
#include "recordings/evidence_rows.h"

namespace velkor {

Result<std::vector<ClipFacts>> evidence_clip_facts(const RecordingContext& context, const EvidenceRows& rows);

}  // namespace velkor
