#pragma once
// Command bodies of the recording files: the intake, both evidence exports,
// the clip check and reveal in folder, in their JSON answer form.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_row.h"

namespace velkor {

// → the Record. `cut_short` and `bad_picture_sec` (optional) are what the
// page saw of the camera while it recorded.
CommandAnswer save_recording_body(AppState& state, std::string order_no, ByteArray bytes, std::string ext,
                                  std::int64_t duration_sec, std::string scan_method, std::string operator_name,
                                  std::optional<bool> cut_short, std::optional<std::int64_t> bad_picture_sec);
// Recordings journaled while they are recorded.
CommandAnswer begin_recording_body(AppState& state, std::string order_no, std::string scan_method,
                                   std::string operator_name, std::string mime_type, std::string ext);
CommandAnswer append_recording_body(AppState& state, const std::string& recording_id, const std::string& piece);
CommandAnswer finish_recording_body(AppState& state, const std::string& recording_id, std::int64_t duration_sec,
                                    std::optional<bool> cut_short, std::optional<std::int64_t> bad_picture_sec);
CommandAnswer discard_recording_body(AppState& state, const std::string& recording_id);
CommandAnswer recover_recordings_body(AppState& state);
// → the written file's path.
CommandAnswer export_evidence_body(AppState& state, std::string query, std::string date_from, std::string date_to);
CommandAnswer export_evidence_zip_body(AppState& state, std::string query, std::string date_from, std::string date_to);
// → {path, clips, changed_clips, clips_hashed_at_export}: the same archive,
// with what its fingerprint check found.
CommandAnswer export_evidence_zip_checked_body(AppState& state, std::string query, std::string date_from,
                                               std::string date_to);
// → {status}: "matches", "changed", "missing" or "no_stored_hash".
// {status, timestamp}: the clip against its SHA-256, and its time-stamp.
CommandAnswer verify_recording_body(AppState& state, std::int64_t id);
// The time-stamping queue and the station's clock against the newest token.
CommandAnswer timestamp_status_body(AppState& state);
// → null.
CommandAnswer reveal_in_folder_body(const std::string& file_path);

}  // namespace velkor
