#pragma once
#include <string>

namespace velkor {

// This machine's network name, UTF-8; empty when the system gives none.
std::string host_name();

}  // namespace velkor
