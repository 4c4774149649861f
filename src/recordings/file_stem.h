#pragma once
#include <string>
#include <string_view>

namespace velkor {

// Turns an order number into a safe file-name stem: each of \ / : * ? " < > |
// becomes "_", white space (Unicode White_Space) is trimmed at both ends, and
// an empty result becomes "unknown". Everything else stays as it is.
std::string sanitize_file_stem(std::string_view order_no);

}  // namespace velkor
