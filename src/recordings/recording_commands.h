#pragma once
// Command bodies of the recording files: the intake, both evidence exports
// and reveal in folder, in their JSON answer form.
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "commands/command_table.h"

namespace velkor {

// orderNo, bytes, ext, durationSec, scanMethod, operator → the Record.
Result<nlohmann::ordered_json> save_recording_command(CommandCall& call);
// Recordings journaled while they are recorded.
Result<nlohmann::ordered_json> begin_recording_command(CommandCall& call);
Result<nlohmann::ordered_json> append_recording_command(CommandCall& call);
Result<nlohmann::ordered_json> finish_recording_command(CommandCall& call);
Result<nlohmann::ordered_json> discard_recording_command(CommandCall& call);
Result<nlohmann::ordered_json> recover_recordings_command(CommandCall& call);
// query, dateFrom, dateTo → the written file's path.
Result<nlohmann::ordered_json> export_evidence_command(CommandCall& call);
Result<nlohmann::ordered_json> export_evidence_zip_command(CommandCall& call);
// query, dateFrom, dateTo → {path, clips, changed_clips, clips_hashed_at_export}:
// the same archive, with what its fingerprint check found.
Result<nlohmann::ordered_json> export_evidence_zip_checked_command(CommandCall& call);
// id → {status}: "matches", "changed", "missing" or "no_stored_hash".
Result<nlohmann::ordered_json> verify_recording_command(CommandCall& call);
// filePath → null.
Result<nlohmann::ordered_json> reveal_in_folder_command(CommandCall& call);

}  // namespace velkor
