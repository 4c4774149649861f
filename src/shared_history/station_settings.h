#pragma once
// station.json: this station's name and the shared history server it files
// to. Kept apart from settings.json so that file keeps its eleven keys.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace velkor {

struct StationSettings {
  std::string stationName;    // empty: the host name
  std::string historyServer;  // a PostgreSQL connection text; empty: this station only

  bool operator==(const StationSettings&) const = default;
};

// Same reading rules as the settings: exact keys, missing keys empty,
// unknown keys ignored, a value that is not a string is an error.
Result<StationSettings> station_settings_from_json(const nlohmann::json& value);
nlohmann::ordered_json station_settings_to_json(const StationSettings& settings);

std::filesystem::path station_settings_path(const std::filesystem::path& data_dir);

// Never fails: a missing or unreadable file gives empty settings.
StationSettings load_station_settings(const std::filesystem::path& data_dir);
Status save_station_settings(const std::filesystem::path& data_dir, const StationSettings& settings);

// The name rows filed here carry: the stationName, or the host name.
std::string effective_station_name(const StationSettings& settings);

}  // namespace velkor
