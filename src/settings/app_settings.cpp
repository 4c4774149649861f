/*
 * Converts the application settings to and from JSON, checking types and ranges on the way in.
 * settings_from_json starts from a default AppSettings and hands each field to a reader for its
 * type; a reader leaves the field alone when the key is absent and fails when the value does not
 * fit. Keys it does not ask for are ignored. settings_to_json writes the same key names back, so a
 * new setting has to be added to both functions or it will not survive a round trip.
 */
#include "settings/app_settings.h"

#include <limits>

namespace velkor {
namespace {

// The fraction test must come before is_number, which is true for fractions as well.
std::string kind_of(const nlohmann::json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number_float()) return "a number with a fraction";
  if (v.is_number()) return "an integer";
  if (v.is_string()) return "a string";
  if (v.is_array()) return "an array";
  return "an object";
}

// An absent key is a success that keeps the default already in `out`, but a key present with null
// is refused as a wrong type.
Status read_text(const nlohmann::json& obj, const char* key, std::string& out) {
  const auto it = obj.find(key);
  if (it == obj.end()) return success();
  if (!it->is_string())
    return fail(std::string("invalid type for ") + key + ": " + kind_of(*it) + ", expected a string");
  out = it->get<std::string>();
  return success();
}

Status read_bool(const nlohmann::json& obj, const char* key, bool& out) {
  const auto it = obj.find(key);
  if (it == obj.end()) return success();
  if (!it->is_boolean())
    return fail(std::string("invalid type for ") + key + ": " + kind_of(*it) + ", expected a boolean");
  out = it->get<bool>();
  return success();
}

Status read_u32(const nlohmann::json& obj, const char* key, std::uint32_t& out) {
  const auto it = obj.find(key);
  if (it == obj.end()) return success();
  const auto& v = *it;
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // nlohmann's parser stores non-negative integers as unsigned, so valid input arrives here; the
  // range is checked at 64 bits before the cast could cut it, and 4294967296 is refused rather
  // than becoming 0.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= kMax) {
    out = static_cast<std::uint32_t>(v.get<std::uint64_t>());
    return success();
  }
  // is_number_integer is true for unsigned values too, hence the second test; from parsed text
  // only negative numbers such as -5 get here.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    return fail(std::string("invalid value for ") + key + ": " + std::to_string(v.get<std::int64_t>()) +
                ", expected an integer from 0 to 4294967295");
  }
  if (v.is_number_unsigned()) {
    return fail(std::string("invalid value for ") + key + ": " + std::to_string(v.get<std::uint64_t>()) +
                ", expected an integer from 0 to 4294967295");
  }
  // Fractions end here as well, so 30.0 is refused although its value is whole.
  return fail(std::string("invalid type for ") + key + ": " + kind_of(v) +
              ", expected an integer from 0 to 4294967295");
}

}  // namespace

Result<AppSettings> settings_from_json(const nlohmann::json& value) {
  // Without this check an array would simply contain none of the keys and pass as a full set of
  // defaults.
  if (!value.is_object()) return fail("invalid type: " + kind_of(value) + ", expected an object");
  AppSettings s;
  // The list is built before the loop starts, so the readers all run, in the order written, even
  // after one has failed. The first failure in that order is the one reported, and the partly
  // filled settings are dropped.
  for (const Status& st : {
           read_text(value, "saveDir", s.saveDir),
           read_text(value, "cameraDeviceId", s.cameraDeviceId),
           read_text(value, "scanCameraDeviceId", s.scanCameraDeviceId),
           read_bool(value, "recordAudio", s.recordAudio),
           read_u32(value, "videoWidth", s.videoWidth),
           read_u32(value, "videoBitrateKbps", s.videoBitrateKbps),
           read_u32(value, "autoStopSec", s.autoStopSec),
           read_text(value, "orderPattern", s.orderPattern),
           read_u32(value, "retentionDays", s.retentionDays),
           read_text(value, "stampStoreName", s.stampStoreName),
           read_text(value, "stampNote", s.stampNote),
           read_bool(value, "cleanupOldestWhenLow", s.cleanupOldestWhenLow),
           read_text(value, "cameraLabel", s.cameraLabel),
           read_u32(value, "cameraLabelIndex", s.cameraLabelIndex),
           read_text(value, "scanCameraLabel", s.scanCameraLabel),
           read_u32(value, "scanCameraLabelIndex", s.scanCameraLabelIndex),
           read_bool(value, "handsFreeScan", s.handsFreeScan),
           read_text(value, "timestampAuthorities", s.timestampAuthorities),
           read_text(value, "timestampCaFile", s.timestampCaFile),
           read_bool(value, "soundCues", s.soundCues),
           read_u32(value, "soundVolume", s.soundVolume),
       }) {
    if (!st) return st.failure();
  }
  return s;
}

// The ordered JSON type keeps the keys in the order they are assigned here.
nlohmann::ordered_json settings_to_json(const AppSettings& s) {
  nlohmann::ordered_json j;
  j["saveDir"] = s.saveDir;
  j["cameraDeviceId"] = s.cameraDeviceId;
  j["scanCameraDeviceId"] = s.scanCameraDeviceId;
  j["recordAudio"] = s.recordAudio;
  j["videoWidth"] = s.videoWidth;
  j["videoBitrateKbps"] = s.videoBitrateKbps;
  j["autoStopSec"] = s.autoStopSec;
  j["orderPattern"] = s.orderPattern;
  j["retentionDays"] = s.retentionDays;
  j["stampStoreName"] = s.stampStoreName;
  j["stampNote"] = s.stampNote;
  j["cleanupOldestWhenLow"] = s.cleanupOldestWhenLow;
  j["cameraLabel"] = s.cameraLabel;
  j["cameraLabelIndex"] = s.cameraLabelIndex;
  j["scanCameraLabel"] = s.scanCameraLabel;
  j["scanCameraLabelIndex"] = s.scanCameraLabelIndex;
  j["handsFreeScan"] = s.handsFreeScan;
  j["timestampAuthorities"] = s.timestampAuthorities;
  j["timestampCaFile"] = s.timestampCaFile;
  j["soundCues"] = s.soundCues;
  j["soundVolume"] = s.soundVolume;
  return j;
}

}  // namespace velkor
