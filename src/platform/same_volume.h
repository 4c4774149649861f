#pragma once
// Whether two existing paths lie on the same disk (volume): a copy between
// them protects against nothing when that disk fails.
#include <filesystem>
#include <optional>

namespace velkor {

// Nothing when either path cannot be examined.
std::optional<bool> on_same_volume(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace velkor
