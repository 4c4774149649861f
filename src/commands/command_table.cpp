/*
 * Binds each command name to its argument keys and its body, and finds a row by name. Short bodies
 * are written in place as lambdas, the longer ones are functions from the body headers. The rows
 * are built on the first call of command_table() and kept for the life of the program, so a
 * pointer from find_command() stays valid. A body passes a failure on unchanged and otherwise
 * answers JSON.
 */
#include "commands/command_table.h"

#include "app/app_state.h"
#include "commands/archive_bodies.h"
#include "commands/recording_bodies.h"
#include "commands/station_bodies.h"
#include "history/retention.h"
#include "recordings/space_check.h"
#include "settings/settings_file.h"

namespace velkor {
namespace {

using Json = nlohmann::ordered_json;

// The history filter's keys, in the order of its bodies' parameters.
constexpr const char* kFilterKeys[] = {"query", "dateFrom", "dateTo"};

// Keys and parameters are paired by position, counted after AppState&. The compiler checks how
// many keys a row has, not which parameter each one names: with "dateFrom" and "dateTo" swapped,
// the row would still compile and fill the wrong dates. Names must be unique too, because the
// lookup stops at the first match.
std::vector<CommandRow> build_table() {
  return {
      command(
          "load_settings",
          [](AppState& state) -> CommandAnswer { return settings_to_json(load_app_settings(state.settings_path)); }),
      command("save_settings", {"settings"},
              [](AppState& state, const AppSettings& settings) -> CommandAnswer {
                // A failed save returns here, so the stamper is only told to retry once the new
                // settings are stored.
                if (auto saved = save_app_settings(state.settings_path, settings); !saved) return saved.failure();
                state.stamper->retry_now();  // perhaps another authority
                return Json(nullptr);
              }),
      command("order_exists", {"orderNo"},
              [](AppState& state, const std::string& order_no) -> CommandAnswer {
                // The lock is a temporary that lasts to the end of this statement, so the database
                // is released before the answer is built.
                auto found = order_exists(*state.db.lock(), order_no);
                if (!found) return found.failure();
                // The test above asks whether the query failed. An order that is not there is no
                // failure; the caller learns it from this value.
                return Json(*found);
              }),
      // cutShort and badPictureSec are optional.
      command("save_recording",
              {"orderNo", "bytes", "ext", "durationSec", "scanMethod", "operator", "cutShort", "badPictureSec"},
              save_recording_body),
      command("search_history", kFilterKeys, search_history_body),
      command("dashboard_stats", dashboard_stats_body),
      // How far a large history written by an older version is prepared.
      command("history_preparation",
              [](AppState& state) -> CommandAnswer {
                // Copied once, so both fields below come from the same reading.
                const PreparationProgress progress = state.preparer->progress();
                Json answer;
                answer["preparing"] = progress.preparing;
                answer["percent_done"] = progress.percent_done;
                return answer;
              }),
      command("export_evidence", kFilterKeys, export_evidence_body),
      command("export_evidence_zip", kFilterKeys, export_evidence_zip_body),
      command("export_evidence_zip_checked", kFilterKeys, export_evidence_zip_checked_body),
      command("verify_recording", {"id"}, verify_recording_body),
      command("reveal_in_folder", {"filePath"}, reveal_in_folder_body),
      command("cleanup_old", {"retentionDays"},
              [](AppState& state, std::int64_t retention_days) -> CommandAnswer {
                // Takes state.db itself, not an already locked database as the two clear commands
                // do, so the locking is left to cleanup_old().
                auto removed = cleanup_old(state.db, state.clock.now(), retention_days);
                if (!removed) return removed.failure();
                return Json(*removed);
              }),
      command("clear_history",
              [](AppState& state) -> CommandAnswer {
                auto removed = clear_history(*state.db.lock());
                if (!removed) return removed.failure();
                return Json(*removed);
              }),
      command("clear_history_and_files",
              [](AppState& state) -> CommandAnswer {
                // The temporary lock is held until the whole call returns, its work on files
                // included.
                auto removed = clear_history_and_files(*state.db.lock());
                if (!removed) return removed.failure();
                // The answer is told apart by position alone: a pair of 12 and 10 becomes [12,10],
                // first before second.
                return Json::array({removed->first, removed->second});
              }),
      // Recordings that reach the core while they are being recorded.
      command("begin_recording", {"orderNo", "scanMethod", "operator", "mimeType", "ext"}, begin_recording_body),
      command("append_recording", {"recordingId", "piece"}, append_recording_body),
      command("finish_recording", {"recordingId", "durationSec", "cutShort", "badPictureSec"}, finish_recording_body),
      command("discard_recording", {"recordingId"}, discard_recording_body),
      command("recover_recordings", recover_recordings_body),
      // Room on the save folder's and the data directory's disks; the second
      // form, asked before and during a recording, may make room by deleting
      // the oldest clips when the settings allow it.
      command("disk_space",
              [](AppState& state) -> CommandAnswer {
                // The false is the only difference from the row below, which passes true and so
                // permits the deleting.
                auto report = check_disk_space(state, state.disk_space, false);
                if (!report) return report.failure();
                return space_report_to_json(*report);
              }),
      command("disk_space_for_recording",
              [](AppState& state) -> CommandAnswer {
                auto report = check_disk_space(state, state.disk_space, true);
                if (!report) return report.failure();
                return space_report_to_json(*report);
              }),
      command("load_station_settings", load_station_settings_body),
      command("save_station_settings", {"settings"}, save_station_settings_body),
      command("test_history_server", {"settings"}, test_history_server_body),
      command("shared_history_status", shared_history_status_body),
      command("create_station_role", {"server", "role", "password", "stationId"}, create_station_role_body),
      command("load_archive_settings", load_archive_settings_body),
      command("save_archive_settings", {"archiveDir", "archiveRetentionDays"}, save_archive_settings_body),
      command("archive_status", archive_status_body),
      command("locate_clip", {"stationId", "id"}, locate_clip_body),
      command("verify_clip", {"stationId", "id"}, verify_clip_body),
      command("timestamp_status", timestamp_status_body),
  };
}

}  // namespace

// A static local is initialised once, even when several threads make the first call together. The
// vector is const from then on, so its rows never move.
const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow> kTable = build_table();
  return kTable;
}

// This list is kept by hand, apart from the table: a new command that takes a password must be
// added here as well, since a name not listed answers false.
bool command_args_are_secret(std::string_view name) {
  return name == "save_station_settings" || name == "test_history_server" || name == "create_station_role";
}

// Compares whole names, upper and lower case distinct. The loop must bind row by reference, as a
// copy's address would dangle after the return.
const CommandRow* find_command(std::string_view name) {
  for (const auto& row : command_table()) {
    if (row.name == name) return &row;
  }
  // The dispatcher turns null into its NotFound reply.
  return nullptr;
}

}  // namespace velkor
