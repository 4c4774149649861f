#pragma once
// File-system and process failures are answered with the operating system's
// own wording followed by " (os error N)".
#include <string>
#include <system_error>

namespace velkor {

std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& ec);
// errno as it stands right after a failing call.
std::string last_os_error_text();

}  // namespace velkor
