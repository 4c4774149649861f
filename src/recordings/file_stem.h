#pragma once
#include <string>
#include <string_view>

namespace velkor {

// Turns an order number into a safe file-name stem: each of \ / : * ? " < > |
// and every character the platform cannot hold in a name (NUL; on Windows
// the control characters too) becomes "_", white space (Unicode White_Space)
// is trimmed at both ends, an empty result becomes "unknown", and a device
// name (Windows) gets a leading "_". Everything else stays as it is; the
// length is fitted where the name is built (fit_file_name).
std::string sanitize_file_stem(std::string_view order_no);

}  // namespace velkor
