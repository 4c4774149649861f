#pragma once
// Replaces the application's executable file with a new one in one step.
#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result.h"

namespace velkor::update {

// Writes `content` to a temporary file in the executable's own folder, marks it
// executable and renames it over `executable`, so the path holds either the
// old or the new program, never a torn one. On failure the old file is left
// as it was and the operating system's text is answered.
Status replace_executable(const std::filesystem::path& executable, std::span<const std::uint8_t> content);

}  // namespace velkor::update
