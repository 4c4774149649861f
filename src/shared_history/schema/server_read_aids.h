#pragma once
// What keeps the shared history's search and dashboard quick at millions of
// rows: a pg_trgm index under the order-number search (and an index of the
// characters and pairs of characters of each order number, for the texts
// without three characters in a row), and the dashboard's
// figures per day, per packer and per station kept by triggers in the same
// transaction as every row pushed or removed, whichever version of the
// program pushes them. Made once per server, whatever its schema version.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "history/stats/dashboard_stats.h"
#include "shared_history/pg_connection.h"

namespace velkor {

// What each station last said of itself: its name and its waiting queue.
inline constexpr const char* kStationsTableStatement =
    "CREATE TABLE IF NOT EXISTS shared_stations ("
    "station_id text PRIMARY KEY, station_name text NOT NULL, queued bigint NOT NULL, "
    "reported_at timestamptz NOT NULL)";

// Creates what is missing, under the schema's advisory lock. A server where
// pg_trgm cannot be installed (no right to, not shipped) goes without the
// index: its search reads the whole table as before.
Status ensure_server_read_aids(PgConnection& server);

// The dashboard's figures from the kept counts. The caller holds one
// snapshot for all of them.
Result<DashboardStats> collect_counted_server_stats(PgConnection& server, const std::string& today);

// A station's own report after each pass of its pusher: its name and how
// many changes it still has to send.
Status report_station(PgConnection& server, const std::string& station_id, const std::string& station_name,
                      std::int64_t queued);

// One line of the Dashboard's table of stations.
struct StationFigures {
  std::string station_id;
  std::string station_name;
  std::int64_t today_records = 0;      // rows whose local day is today
  std::int64_t month_records = 0;      // rows of today's month
  std::string last_started_at;         // its newest row's time; empty: none
  std::optional<std::int64_t> queued;  // none: the station never reported
  std::string reported_at;             // UTC, when it last reported
};
Result<std::vector<StationFigures>> collect_station_figures(PgConnection& server, const std::string& today);

// [{station, today_records, month_records, last_started_at, queued, reported_at}]
nlohmann::ordered_json station_figures_to_json(const std::vector<StationFigures>& stations);

}  // namespace velkor
