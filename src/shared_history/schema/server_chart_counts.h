#pragma once
// The counts behind the shared Dashboard's charts, kept on the server beside
// the figures' counts (server_read_aids.h): rows per local day and hour, and
// per local day and packer name, kept by triggers in the same transaction as
// every row pushed, changed or removed, whichever version of the program
// makes the change. Their functions run with their owner's rights, a fixed
// search path, and no EXECUTE right for anyone else.
#include <optional>
#include <string>

#include "base/result.h"
#include "history/stats/dashboard_charts.h"
#include "shared_history/pg_connection.h"

namespace velkor {

// Creates what is missing and counts the rows already there, under the
// schema's advisory lock. A role without the right to do so goes without:
// the Dashboard then shows its figures without charts.
Status ensure_server_chart_counts(PgConnection& server);

// The charts from the kept counts; none while they are missing. The caller
// holds one snapshot for these and the figures.
Result<std::optional<DashboardCharts>> collect_server_charts(PgConnection& server, const std::string& today);

}  // namespace velkor
