#pragma once
// Recordings that reach the core while they are being recorded: opening a
// journal, appending its pieces, filing it at the stop by the same rules as
// a saved clip, throwing it away on the packer's word, and filing whatever
// an interruption left unfinished.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "history/record.h"
#include "recordings/recording_journal.h"
#include "recordings/recording_marks.h"

namespace velkor {

struct RecordingContext;

Result<std::string> begin_recording(const RecordingContext& context, const JournalMeta& meta);
// `piece` is the recorder's bytes as standard base64.
Result<std::uint64_t> append_recording(const RecordingContext& context, const std::string& id, std::string_view piece);
// Files the journal (open, or left on disk by a failed filing) and answers
// its Record. On failure the journal stays for a retry or recovery.
Result<Record> finish_recording(const RecordingContext& context, const std::string& id, std::int64_t duration_sec,
                                const RecordingMarks& marks = {});
Status discard_recording(const RecordingContext& context, const std::string& id);

struct RecoveryReport {
  int recovered = 0;   // filed, rows marked as recovered
  int kept = 0;        // could not be filed now; tried again next time
  int unplayable = 0;  // nothing playable in it: moved aside
  std::string error;   // why the last kept one could not be filed
  std::vector<std::string> unplayable_orders;
};

// Files every journal on disk that no one is writing, with the duration
// read from the recording's own timestamps and the moment its last piece
// arrived as the moment of saving. First sweeps the save folder of partial
// files that a dead process left a day or more ago.
RecoveryReport recover_recordings(const RecordingContext& context);

}  // namespace velkor
