#pragma once
// settings.json: read anew by every reader, replaced whole by every save.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "settings/app_settings.h"

namespace velkor {

// Never fails: any problem with the file gives all the defaults.
AppSettings load_app_settings(const std::filesystem::path& settings_path);

// Parses the file's text by the file's rules (no BOM, no duplicate keys,
// nothing after the value).
Result<AppSettings> parse_settings_text(std::string_view text);

// The pretty form: two-space indent, Thai as itself, no trailing line break.
std::string settings_file_text(const AppSettings& settings);

// Writes the file atomically (temporary file beside it, then rename), so a
// failed write leaves the previous file whole.
Status save_app_settings(const std::filesystem::path& settings_path, const AppSettings& settings);

}  // namespace velkor
