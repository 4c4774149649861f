#pragma once
// Commands of the station settings and the shared history server.
#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "base/result.h"
#include "history/record.h"
#include "shared_history/station_settings.h"

namespace velkor {

// The stored settings, the server's password masked.
StationSettings load_station_settings_command(AppState& state);
// A connection text carrying the mask keeps the stored password.
Status save_station_settings_command(AppState& state, const StationSettings& settings);
// {"station", "rows"}: the server answered with the rows it holds.
Result<nlohmann::ordered_json> test_history_server_command(AppState& state, const StationSettings& settings);
// {"configured", "connected", "station", "queued", "error"}
nlohmann::ordered_json shared_history_status_command(AppState& state);

// The search's answer: local rows as Records; rows of the shared history
// with the added key `station`.
Result<nlohmann::ordered_json> search_history_answer(AppState& state, const HistoryFilter& filter);

}  // namespace velkor
