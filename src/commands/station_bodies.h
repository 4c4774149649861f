#pragma once
// Command bodies of the station settings and the shared history server, and
// the two answers that come from the shared history when it is configured
// and from the local one otherwise.
#include <string>

#include "commands/command_row.h"
#include "shared_history/station_settings.h"

namespace velkor {

// The stored settings, the server's password masked.
CommandAnswer load_station_settings_body(AppState& state);
// A connection text carrying the mask keeps the stored password. → null.
CommandAnswer save_station_settings_body(AppState& state, StationSettings settings);
// {"station", "rows", "encrypted", "verified", "tls_protocol", "rows_protected"}:
// the server answered with the rows it holds; how the link and this
// station's rows are protected.
CommandAnswer test_history_server_body(AppState& state, const StationSettings& settings);
// For the shop's administrator (velkor-invoke): with `server` a connection
// text of the tables' owner or a superuser, creates the login role `role`
// for one station (`password` empty: one is made up and answered;
// `stationId` set: bound to the role). → {"role", "password", "station_id"}.
// Nothing is stored on this station.
CommandAnswer create_station_role_body(AppState& state, const std::string& server, const std::string& role,
                                       const std::string& password, const std::string& station_id);
// {"configured", "connected", "station", "queued", "error"}
CommandAnswer shared_history_status_body(AppState& state);

// Local rows as Records; rows of the shared history with the added key
// `station`.
TextAnswer search_history_body(AppState& state, std::string query, std::string date_from, std::string date_to);
CommandAnswer dashboard_stats_body(AppState& state);

}  // namespace velkor
