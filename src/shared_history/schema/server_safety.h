#pragma once
// What keeps one station's login from harming the others on the shared
// server: functions that run with the owner's rights callable only by the
// triggers that need them, each station id bound by a trigger rather than
// by a function anyone may call, and tables that refuse values no station
// writes (sizes that are not finite or out of range, texts longer than any
// station's), so that no row can poison the counts or block another
// station's pushes.
#include <string>
#include <vector>

namespace velkor {

// The schema version that brings these.
inline constexpr int kServerSafetyVersion = 6;

// Takes EXECUTE from PUBLIC on every function of this program that runs
// with its owner's rights (the triggers still run them); a statement of its
// own, run again whenever such functions are made.
extern const char* const kRevokeDefinerRights;

// The schema step: the binding trigger, the read-only ownership check, the
// rights and the value limits. The limits are added to a server that holds
// rows already: checked for every new row at once, and validated against
// the old rows only when they all hold (a bad old row stays, and is
// refused the day it is changed).
const std::vector<std::string>& server_safety_schema();

// Validates each limit that the rows already on the server hold; a failing
// one stays unvalidated. Statements for one transaction, each under a
// savepoint of its own.
const std::vector<std::string>& validate_server_limits();

}  // namespace velkor
