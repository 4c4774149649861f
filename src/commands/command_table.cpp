#include "commands/command_table.h"

#include "app/app_state.h"
#include "history/dashboard_stats.h"
#include "history/history_commands.h"
#include "history/retention.h"
#include "recordings/recording_commands.h"
#include "settings/settings_commands.h"

namespace velkor {
namespace {

using Json = nlohmann::ordered_json;

// Turns a command's typed answer into its JSON form.
template <class T, class ToJson>
Result<Json> answer(Result<T> r, ToJson to_json) {
  if (!r) return r.failure();
  return to_json(*r);
}

Json records_json(const std::vector<Record>& records) {
  Json arr = Json::array();
  for (const auto& r : records) arr.push_back(record_to_json(r));
  return arr;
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
         return answer(search_history_command(c.state(), filter_of(c)), records_json);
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
  };
}

}  // namespace

const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow> table = build_table();
  return table;
}

const CommandRow* find_command(std::string_view name) {
  for (const auto& row : command_table()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace velkor
