/*
 * Turns one argument of a command call into the C++ type its body wants, or into a text saying why
 * it does not fit. read_arg looks the key up with find_arg, hands the value to the decode_arg for
 * its type and wraps a refusal with invalid_args. The decoders therefore return the bare reason,
 * while find_arg returns the finished text. Each decoder looks at scanned_bytes first, because
 * `json` is not set when the scanner has read the value.
 */
#include "commands/arg_decoding.h"

#include <limits>

namespace velkor {
namespace {

std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // dump() keeps the quotes and escapes, so the text abc reads: string "abc".
    case nlohmann::json::value_t::string: return "string " + v.dump();
    case nlohmann::json::value_t::array: return "a sequence";
    default: return "a map";
  }
}

std::string mismatch(const nlohmann::json& v, const char* expected) {
  return "invalid type: " + describe(v) + ", expected " + expected;
}

// A byte array the scanner already read is a sequence to every other type.
Failure scanned_sequence(const char* expected) {
  return fail(std::string("invalid type: a sequence, expected ") + expected);
}

}  // namespace

template <>
Result<std::string> decode_arg<std::string>(ArgsValue& value) {
  if (value.scanned_bytes) return scanned_sequence("a string");
  const nlohmann::json& v = value.json;
  if (!v.is_string()) return fail(mismatch(v, "a string"));
  return v.get<std::string>();
}

template <>
Result<std::int64_t> decode_arg<std::int64_t>(ArgsValue& value) {
  if (value.scanned_bytes) return scanned_sequence("i64");
  const nlohmann::json& v = value.json;
  // nlohmann's is_number_integer() is also true for unsigned values, so these are tested first.
  // Otherwise 9223372036854775808, one above the i64 maximum, would reach the signed branch and be
  // converted instead of refused. Negative numbers such as -5 take that branch, and 3.0 is refused
  // as floating point.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("invalid value: integer `" + v.dump() + "`, expected i64");
    }
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return fail(mismatch(v, "i64"));
}

template <>
Result<bool> decode_arg<bool>(ArgsValue& value) {
  if (value.scanned_bytes) return scanned_sequence("a boolean");
  const nlohmann::json& v = value.json;
  if (!v.is_boolean()) return fail(mismatch(v, "a boolean"));
  return v.get<bool>();
}

template <>
Result<ByteArray> decode_arg<ByteArray>(ArgsValue& value) {
  // The bytes are moved out to spare a copy of a large array, so an argument can be decoded this
  // way only once.
  if (value.scanned_bytes) return std::move(*value.scanned_bytes);
  const nlohmann::json& v = value.json;
  if (!v.is_array()) return fail(mismatch(v, "a sequence of bytes"));
  ByteArray bytes;
  bytes.reserve(v.size());
  for (const auto& e : v) {
    // 255 is the last value taken. 256 and -1 fail as an invalid value, while "a" or 1.5 fails as
    // an invalid type; the first bad element ends the decoding.
    if (e.is_number_unsigned() && e.get<std::uint64_t>() <= 255) {
      bytes.push_back(static_cast<std::uint8_t>(e.get<std::uint64_t>()));
    } else if (e.is_number_integer() || e.is_number_unsigned()) {
      return fail("invalid value: integer `" + e.dump() + "`, expected u8");
    } else {
      return fail(mismatch(e, "u8"));
    }
  }
  return bytes;
}

template <>
Result<AppSettings> decode_arg<AppSettings>(ArgsValue& value) {
  if (value.scanned_bytes) return scanned_sequence("an object");
  return settings_from_json(value.json);
}

template <>
Result<StationSettings> decode_arg<StationSettings>(ArgsValue& value) {
  if (value.scanned_bytes) return scanned_sequence("an object");
  return station_settings_from_json(value.json);
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

Result<ArgsValue*> find_arg(std::string_view command, const char* key, Result<ArgsObject>& args) {
  // Arguments that could not be parsed at all are reported under whichever key is asked for first.
  if (!args) return fail(invalid_args(key, command, args.error()));
  auto it = args->find(std::string_view(key));
  if (it == args->end()) {
    return fail(invalid_args(key, command, "command " + std::string(command) + " missing required key " + key));
  }
  // Points into `args`, which must outlive its use. It is not const because decoding a byte array
  // empties the value.
  return &it->second;
}

}  // namespace velkor
