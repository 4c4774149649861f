#pragma once
// The user's settings: their fields, defaults and JSON form.
// The core reads only saveDir; every other field is kept for the page.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace velkor {

struct AppSettings {
  std::string saveDir;
  std::string cameraDeviceId;
  std::string scanCameraDeviceId;
  bool recordAudio = false;
  std::uint32_t videoWidth = 1280;
  std::uint32_t videoBitrateKbps = 0;
  std::uint32_t autoStopSec = 0;
  std::string orderPattern;
  std::uint32_t retentionDays = 90;
  std::string stampStoreName;
  std::string stampNote;
  // When the save folder's disk runs low, delete the oldest clips (never one
  // under 7 days old) before the retention period would.
  bool cleanupOldestWhenLow = false;

  bool operator==(const AppSettings&) const = default;
};

// Reads a JSON object by the settings rules: exact keys, missing keys take
// their defaults, unknown keys are ignored, wrong kinds and null are errors.
Result<AppSettings> settings_from_json(const nlohmann::json& value);

// The keys in their fixed order; later additions follow the first eleven.
nlohmann::ordered_json settings_to_json(const AppSettings& settings);

}  // namespace velkor
