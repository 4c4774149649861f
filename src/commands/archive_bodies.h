#pragma once
// Command bodies of the archive folder: its settings and state, and finding
// a clip (this station's or another's) locally or in the archive.
#include <cstdint>
#include <string>

#include "commands/command_row.h"

namespace velkor {

// {archiveDir, archiveRetentionDays}
CommandAnswer load_archive_settings_body(AppState& state);
// → {warning}: empty, or why the folder protects little (same disk).
CommandAnswer save_archive_settings_body(AppState& state, std::string archive_dir, std::int64_t retention_days);
// {configured, reachable, waiting, archived, given_up, error}
CommandAnswer archive_status_body(AppState& state);
// → {source: "local" | "archive", path}, or a Thai text when neither holds it.
CommandAnswer locate_clip_body(AppState& state, const std::string& station_id, std::int64_t id);
// → {status, source}: the History check for a row of any station.
CommandAnswer verify_clip_body(AppState& state, const std::string& station_id, std::int64_t id);

}  // namespace velkor
