#pragma once
#include <filesystem>
#include <optional>

namespace velkor {

// The per-user application data directory for com.velkor.app:
// %APPDATA%\com.velkor.app on Windows, $XDG_DATA_HOME/com.velkor.app
// (~/.local/share/com.velkor.app) on Linux. Nothing when it cannot be resolved.
std::optional<std::filesystem::path> resolve_app_data_dir();

}  // namespace velkor
