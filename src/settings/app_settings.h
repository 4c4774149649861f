#pragma once
// The user's settings: the eleven fields of the first releases, the fields
// added since (each after them, each read as its default from older files),
// their defaults and their JSON form. The core reads only saveDir; every
// other field is kept for the page.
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
  // What identifies the chosen cameras across starts (their device ids are
  // new at every start): the label and, among cameras with that label, the
  // position. Saved with the ids, in the same write.
  std::string cameraLabel;
  std::uint32_t cameraLabelIndex = 0;
  std::string scanCameraLabel;
  std::uint32_t scanCameraLabelIndex = 0;
  // The camera scan goes on during a recording and hands over to the next order.
  bool handsFreeScan = false;
  // RFC 3161 time-stamping authorities (http:// or https:// addresses, one
  // per line, tried in order); empty: clips are not time-stamped. A CA file
  // (PEM) the authorities' certificates may chain to besides the system's
  // trusted roots.
  std::string timestampAuthorities;
  std::string timestampCaFile;
  // The page's sounds for what happened at the station (recording started,
  // clip filed, duplicate, code refused, error), and their volume from 0 to
  // 100 (the page caps larger values).
  bool soundCues = true;
  std::uint32_t soundVolume = 70;

  bool operator==(const AppSettings&) const = default;
};

// Reads a JSON object by the settings rules: exact keys, missing keys take
// their defaults, unknown keys are ignored, wrong kinds and null are errors.
Result<AppSettings> settings_from_json(const nlohmann::json& value);

// Every key in its fixed order: the eleven first, the added ones after them.
nlohmann::ordered_json settings_to_json(const AppSettings& settings);

}  // namespace velkor
