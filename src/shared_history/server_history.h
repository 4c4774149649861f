#pragma once
// The shared history on the server: the idempotent push and removal of one
// station's rows, and the same search and statistics as the local history,
// over the rows of every station. Its schema: schema/server_schema.h.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "history/queues/outbox.h"
#include "history/record.h"
#include "history/stats/dashboard_stats.h"
#include "shared_history/pg_connection.h"
#include "shared_history/schema/server_schema.h"

namespace velkor {

// Rows already on the server (a push retried after a crash) are left as they
// are: (station id, local id) names a row once. `version`: the server's
// schema; a version 1 server gets the first version's columns only.
Status push_rows(PgConnection& server, const std::string& station_id, const std::string& station_name,
                 const std::vector<PushedRow>& rows, int version = kServerSchemaVersion);
// Sets (or clears, for none) the archived path of rows already pushed.
Status push_archive_paths(PgConnection& server, const std::string& station_id,
                          const std::vector<std::pair<std::int64_t, std::optional<std::string>>>& paths);
// Sets (or clears, for none) one text column (a name of the program's) of
// rows already pushed: archive_path, stamped_at.
Status push_row_texts(PgConnection& server, const std::string& station_id, const char* column,
                      const std::vector<std::pair<std::int64_t, std::optional<std::string>>>& values);

// One row's clip as the server knows it.
struct ServerClip {
  std::string file_path;
  std::string station_name;
  std::string sha256;                       // empty: none known
  std::optional<std::string> archive_path;  // relative to the archive folder
};
Result<std::optional<ServerClip>> find_server_clip(PgConnection& server, const std::string& station_id,
                                                   std::int64_t local_id, int version = kServerSchemaVersion);
Status remove_rows(PgConnection& server, const std::string& station_id, const std::vector<std::int64_t>& local_ids);

// The search's rows with the station each was filed at.
struct SharedClipFacts {
  std::string station_id;
  std::string sha256;                       // empty: none known
  std::optional<std::string> archive_path;  // relative to the archive folder
};
struct SharedRecords {
  std::vector<Record> records;
  std::vector<std::string> stations;
  std::vector<SharedClipFacts> facts;  // by record
};

// The date bounds are SQLite's date() of the filter's texts, computed by the
// caller; a bound SQLite cannot read matches nothing, as it does locally.
struct ServerFilter {
  std::string query;
  std::optional<PgParam> utc_from;  // none: no bound; a null text: matches nothing
  std::optional<PgParam> utc_to;
};
// Up to `few_matches` matches of a text that the trigram index narrows are
// read through it and sorted; more, and the planner chooses (0: the planner
// alone, the pieces' index not asked first either).
inline constexpr int kFewServerMatches = 5000;
// Up to this many rows that hold every piece (character, pair of
// characters) of a text without three in a row are read through the pieces'
// index; more, and the planner chooses (pieces that common have their
// matches among the newest rows).
inline constexpr int kFewGramCandidates = 50000;
Result<SharedRecords> query_server_records(PgConnection& server, const ServerFilter& filter,
                                           int version = kServerSchemaVersion, int few_matches = kFewServerMatches);

Result<DashboardStats> collect_server_stats(PgConnection& server, const std::string& today);

Result<std::int64_t> server_row_count(PgConnection& server);

}  // namespace velkor
