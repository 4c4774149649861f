#pragma once
// The shared history on the server: its schema, the idempotent push and
// removal of one station's rows, and the same search and statistics as the
// local history, over the rows of every station.
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "history/dashboard_stats.h"
#include "history/record.h"
#include "shared_history/outbox.h"
#include "shared_history/pg_connection.h"

namespace velkor {

// Creates the tables or brings an older schema up to date; stations that
// start together take turns under an advisory lock.
Status ensure_server_schema(PgConnection& server);

// Rows already on the server (a push retried after a crash) are left as they
// are: (station id, local id) names a row once.
Status push_rows(PgConnection& server, const std::string& station_id, const std::string& station_name,
                 const std::vector<PushedRow>& rows);
Status remove_rows(PgConnection& server, const std::string& station_id, const std::vector<std::int64_t>& local_ids);

// The search's rows with the station each was filed at.
struct SharedRecords {
  std::vector<Record> records;
  std::vector<std::string> stations;
};

// The date bounds are SQLite's date() of the filter's texts, computed by the
// caller; a bound SQLite cannot read matches nothing, as it does locally.
struct ServerFilter {
  std::string query;
  std::optional<PgParam> utc_from;  // none: no bound; a null text: matches nothing
  std::optional<PgParam> utc_to;
};
Result<SharedRecords> query_server_records(PgConnection& server, const ServerFilter& filter);

Result<DashboardStats> collect_server_stats(PgConnection& server, const std::string& today);

Result<std::int64_t> server_row_count(PgConnection& server);

}  // namespace velkor
