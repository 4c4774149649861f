#pragma once

namespace velkor {

// Whether this process already has the administrator's rights (root on a
// POSIX system), so that a system-wide install needs no one to allow it.
bool running_as_administrator();

}  // namespace velkor
