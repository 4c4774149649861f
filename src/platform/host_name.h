#pragma once
#include <string>

namespace velkor {

// This computer's network name as the system reports it, or "" when it
// cannot be read.
std::string host_name();

}  // namespace velkor
