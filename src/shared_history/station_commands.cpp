/*
 * Loads, saves and tests the station settings, reports the state of the shared history and answers
 * searches. Loading masks the password in the connection text, so saving and testing read the
 * stored settings again to put it back. A search asks the shared history first and turns to the
 * local records when that gives no answer.
 */
#include "shared_history/station_commands.h"

#include "history/history_commands.h"
#include "shared_history/connection_text.h"

namespace velkor {

StationSettings load_station_settings_command(AppState& state) {
  StationSettings s = load_station_settings(state.data_dir());
  s.historyServer = mask_password(s.historyServer);
  return s;
}

Status save_station_settings_command(AppState& state, const StationSettings& settings) {
  const StationSettings stored = load_station_settings(state.data_dir());
  StationSettings saved = settings;
  saved.historyServer = keep_stored_password(settings.historyServer, stored.historyServer);
  // A failed write returns before the nudge, so the shared history is nudged only for settings
  // that were written.
  if (auto written = save_station_settings(state.data_dir(), saved); !written) return written;
  state.shared->nudge();
  return success();
}

Result<nlohmann::ordered_json> test_history_server_command(AppState& state, const StationSettings& settings) {
  const StationSettings stored = load_station_settings(state.data_dir());
  const std::string conninfo = keep_stored_password(settings.historyServer, stored.historyServer);
  if (conninfo.empty()) return fail("ยังไม่ได้ระบุเซิร์ฟเวอร์ประวัติ");
  auto rows = SharedHistory::test_connection(conninfo);
  if (!rows) return rows.failure();
  nlohmann::ordered_json j;
  j["station"] = effective_station_name(settings);
  j["rows"] = *rows;
  return j;
}

nlohmann::ordered_json shared_history_status_command(AppState& state) {
  const SharedHistoryStatus s = state.shared->status();
  nlohmann::ordered_json j;
  j["configured"] = s.configured;
  j["connected"] = s.connected;
  j["station"] = s.station;
  j["queued"] = s.queued;
  j["error"] = s.error;
  return j;
}

Result<nlohmann::ordered_json> search_history_answer(AppState& state, const HistoryFilter& filter) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  // An answer with no records is still an answer: it returns an empty array and the local search
  // is not run.
  if (auto shared = state.shared->search(filter)) {
    for (std::size_t i = 0; i < shared->records.size(); ++i) {
      auto row = record_to_json(shared->records[i]);
      // Index i in records and in stations means the same row, so stations must be at least as
      // long as records.
      row["station"] = shared->stations[i];
      rows.push_back(std::move(row));
    }
    return rows;
  }
  auto local = search_history_command(state, filter);
  if (!local) return local.failure();
  for (const Record& r : *local) rows.push_back(record_to_json(r));
  return rows;
}

}  // namespace velkor
