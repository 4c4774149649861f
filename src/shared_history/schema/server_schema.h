#pragma once
// The shared history server's schema: the steps that bring it from one
// version to the next, taken in turns by the stations that start together.
#include "base/result.h"
#include "shared_history/pg_connection.h"

namespace velkor {

// The schema this program writes: 1 the rows, 2 with each clip's SHA-256,
// recovered mark and archived path, 3 with the time of its time-stamp token,
// 4 with each station id bound to its role and rows that only their station
// may change (station_roles.h), 5 with each clip's cut-short mark and its
// seconds of black or frozen picture, 6 with the limits and rights that keep
// one station's login from harming the others (server_safety.h).
inline constexpr int kServerSchemaVersion = 6;

// Creates the tables or brings an older schema up to date; stations that
// start together take turns under an advisory lock.
Status ensure_server_schema(PgConnection& server);
// The same, up to `wanted` at most; answers the version the server is at.
// When the upgrade is refused (a role without the right to alter the table)
// a server already at version 1 or later is used as it is.
Result<int> ensure_server_schema_version(PgConnection& server, int wanted = kServerSchemaVersion);
// The version the server's schema is at now (0: none yet).
Result<int> server_schema_version(PgConnection& server);

}  // namespace velkor
