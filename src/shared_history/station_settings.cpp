/*
 * Keeps the station settings as a small JSON file in the data directory. Loading goes from text to
 * JSON to the struct, and broken JSON or a wrong type ends in default settings without an error.
 * Saving goes the other way and does report a failed write.
 */
#include "shared_history/station_settings.h"

#include <fstream>
#include <iterator>

#include "platform/atomic_file.h"
#include "platform/host_name.h"

namespace velkor {
namespace {

Status read_text(const nlohmann::json& obj, const char* key, std::string& out) {
  const auto it = obj.find(key);
  // A missing key leaves out as it was, here the empty default; a null value is present but no
  // string, so it fails.
  if (it == obj.end()) return success();
  if (!it->is_string()) return fail(std::string("invalid type for ") + key + ": expected a string");
  out = it->get<std::string>();
  return success();
}

}  // namespace

Result<StationSettings> station_settings_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return fail("invalid type: expected an object");
  StationSettings s;
  for (const Status& st :
       {read_text(value, "stationName", s.stationName), read_text(value, "historyServer", s.historyServer)}) {
    if (!st) return st.failure();
  }
  return s;
}

nlohmann::ordered_json station_settings_to_json(const StationSettings& s) {
  nlohmann::ordered_json j;
  j["stationName"] = s.stationName;
  j["historyServer"] = s.historyServer;
  return j;
}

std::filesystem::path station_settings_path(const std::filesystem::path& data_dir) { return data_dir / "station.json"; }

StationSettings load_station_settings(const std::filesystem::path& data_dir) {
  std::ifstream in(station_settings_path(data_dir), std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With exceptions off, broken or empty text parses to a discarded value, which is not an object,
  // so the next call fails on it.
  const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  auto parsed = station_settings_from_json(value);
  // One bad value drops both settings: a file with stationName 5 and a valid historyServer loads
  // with both empty.
  return parsed ? *parsed : StationSettings{};
}

Status save_station_settings(const std::filesystem::path& data_dir, const StationSettings& settings) {
  return write_file_atomically(station_settings_path(data_dir), station_settings_to_json(settings).dump(2));
}

std::string effective_station_name(const StationSettings& settings) {
  return settings.stationName.empty() ? host_name() : settings.stationName;
}

}  // namespace velkor
