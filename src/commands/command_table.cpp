#include "commands/command_table.h"

#include "app/app_state.h"
#include "history/dashboard_stats.h"
#include "history/history_commands.h"
#include "history/retention.h"
#include "recordings/recording_commands.h"
#include "settings/settings_commands.h"
#include "shared_history/station_commands.h"

namespace velkor {
namespace {

using Json = nlohmann::ordered_json;

// Turns a command's typed answer into its JSON form.
template <class T, class ToJson>
Result<Json> answer(Result<T> r, ToJson to_json) {
  if (!r) return r.failure();
  return to_json(*r);
}

HistoryFilter filter_of(CommandCall& c) { return HistoryFilter{c.text(0), c.text(1), c.text(2)}; }


std::vector<CommandRow> build_table() {
  const std::vector<ArgSpec> filter_args = {{"query", ArgType::Text}, {"dateFrom", ArgType::Text}, {"dateTo", ArgType::Text}};
  return {
      {"load_settings", true, {}, [](CommandCall& c) -> Result<Json> {
         return settings_to_json(load_settings_command(c.state()));
       }},
      {"save_settings", true, {{"settings", ArgType::Settings}}, [](CommandCall& c) -> Result<Json> {
         auto saved = save_settings_command(c.state(), c.settings(0));
         if (!saved) return saved.failure();
         return Json(nullptr);
       }},
      {"order_exists", true, {{"orderNo", ArgType::Text}}, [](CommandCall& c) {
         return answer(order_exists_command(c.state(), c.text(0)), [](bool b) { return Json(b); });
       }},
      {"save_recording", true,
       {{"orderNo", ArgType::Text}, {"bytes", ArgType::ByteArray}, {"ext", ArgType::Text},
        {"durationSec", ArgType::Integer}, {"scanMethod", ArgType::Text}, {"operator", ArgType::Text}},
       save_recording_command},
      {"search_history", true, filter_args, [](CommandCall& c) {
         return search_history_answer(c.state(), filter_of(c));
       }},
      {"dashboard_stats", true, {}, [](CommandCall& c) {
         return answer(dashboard_stats_command(c.state()), stats_to_json);
       }},
      {"export_evidence", true, filter_args, export_evidence_command},
      {"export_evidence_zip", true, filter_args, export_evidence_zip_command},
      {"export_evidence_zip_checked", true, filter_args, export_evidence_zip_checked_command},
      {"verify_recording", true, {{"id", ArgType::Integer}}, verify_recording_command},
      {"reveal_in_folder", false, {{"filePath", ArgType::Text}}, reveal_in_folder_command},
      {"cleanup_old", true, {{"retentionDays", ArgType::Integer}}, [](CommandCall& c) {
         return answer(cleanup_old_command(c.state(), c.integer(0)), [](std::int64_t n) { return Json(n); });
       }},
      {"clear_history", true, {}, [](CommandCall& c) {
         return answer(clear_history_command(c.state()), [](std::int64_t n) { return Json(n); });
       }},
      {"clear_history_and_files", true, {}, [](CommandCall& c) {
         return answer(clear_history_and_files_command(c.state()),
                       [](const std::pair<std::int64_t, std::int64_t>& p) { return Json::array({p.first, p.second}); });
       }},
      // Recordings that reach the core while they are being recorded.
      {"begin_recording", true,
       {{"orderNo", ArgType::Text}, {"scanMethod", ArgType::Text}, {"operator", ArgType::Text},
        {"mimeType", ArgType::Text}, {"ext", ArgType::Text}},
       begin_recording_command},
      {"append_recording", true, {{"recordingId", ArgType::Text}, {"piece", ArgType::Text}},
       append_recording_command},
      {"finish_recording", true, {{"recordingId", ArgType::Text}, {"durationSec", ArgType::Integer}},
       finish_recording_command},
      {"discard_recording", true, {{"recordingId", ArgType::Text}}, discard_recording_command},
      {"recover_recordings", true, {}, recover_recordings_command},
      {"load_station_settings", true, {}, [](CommandCall& c) -> Result<Json> {
         return station_settings_to_json(load_station_settings_command(c.state()));
       }},
      {"save_station_settings", true, {{"settings", ArgType::StationSettings}}, [](CommandCall& c) -> Result<Json> {
         auto saved = save_station_settings_command(c.state(), c.station_settings(0));
         if (!saved) return saved.failure();
         return Json(nullptr);
       }},
      {"test_history_server", true, {{"settings", ArgType::StationSettings}}, [](CommandCall& c) {
         return test_history_server_command(c.state(), c.station_settings(0));
       }},
      {"shared_history_status", true, {}, [](CommandCall& c) -> Result<Json> {
         return shared_history_status_command(c.state());
       }},
  };
}

}  // namespace

const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow> table = build_table();
  return table;
}

bool command_args_are_secret(std::string_view name) {
  return name == "save_station_settings" || name == "test_history_server";
}

const CommandRow* find_command(std::string_view name) {
  for (const auto& row : command_table()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace velkor
