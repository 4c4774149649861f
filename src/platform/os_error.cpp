/*
 * Builds the shared error wording from a code and its category's message; on Linux, error 2 reads
 * "No such file or directory (os error 2)".
 */
#include "platform/os_error.h"

#include <cerrno>

namespace velkor {

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace velkor
