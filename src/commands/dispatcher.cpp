#include "commands/dispatcher.h"

#include <limits>

#include "commands/args_object.h"
#include "commands/byte_array_scanner.h"
#include "commands/command_table.h"

namespace velkor {
namespace {

std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + v.dump();
    case nlohmann::json::value_t::array: return "a sequence";
    default: return "a map";
  }
}

std::string mismatch(const nlohmann::json& v, const char* expected) {
  return "invalid type: " + describe(v) + ", expected " + expected;
}

Result<ArgValue> decode_text(const nlohmann::json& v) {
  if (!v.is_string()) return fail(mismatch(v, "a string"));
  return ArgValue{v.get<std::string>()};
}

Result<ArgValue> decode_integer(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("invalid value: integer `" + v.dump() + "`, expected i64");
    }
    return ArgValue{static_cast<std::int64_t>(v.get<std::uint64_t>())};
  }
  if (v.is_number_integer()) return ArgValue{v.get<std::int64_t>()};
  return fail(mismatch(v, "i64"));
}

Result<ArgValue> decode_bytes(ArgsValue& value) {
  if (value.scanned_bytes) return ArgValue{std::move(*value.scanned_bytes)};
  const nlohmann::json& v = value.json;
  if (!v.is_array()) return fail(mismatch(v, "a sequence of bytes"));
  ByteArray bytes;
  bytes.reserve(v.size());
  for (const auto& e : v) {
    if (e.is_number_unsigned() && e.get<std::uint64_t>() <= 255) {
      bytes.push_back(static_cast<std::uint8_t>(e.get<std::uint64_t>()));
    } else if (e.is_number_integer() || e.is_number_unsigned()) {
      return fail("invalid value: integer `" + e.dump() + "`, expected u8");
    } else {
      return fail(mismatch(e, "u8"));
    }
  }
  return ArgValue{std::move(bytes)};
}

Result<ArgValue> decode_settings(const nlohmann::json& v) {
  auto s = settings_from_json(v);
  if (!s) return s.failure();
  return ArgValue{std::move(*s)};
}

Result<ArgValue> decode_station_settings(const nlohmann::json& v) {
  auto s = station_settings_from_json(v);
  if (!s) return s.failure();
  return ArgValue{std::move(*s)};
}

Result<ArgValue> decode(ArgType type, ArgsValue& value) {
  switch (type) {
    case ArgType::Text: return value.scanned_bytes ? fail("invalid type: a sequence, expected a string") : decode_text(value.json);
    case ArgType::Integer: return value.scanned_bytes ? fail("invalid type: a sequence, expected i64") : decode_integer(value.json);
    case ArgType::ByteArray: return decode_bytes(value);
    case ArgType::Settings:
      return value.scanned_bytes ? fail("invalid type: a sequence, expected an object") : decode_settings(value.json);
    case ArgType::StationSettings:
      return value.scanned_bytes ? fail("invalid type: a sequence, expected an object")
                                 : decode_station_settings(value.json);
  }
  return fail("unknown argument type");
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace

CommandReply dispatch_command(AppState* state, std::string_view name, std::string_view args_json) {
  return dispatch_command(state, name, args_json, std::nullopt);
}

bool append_byte_array_piece(std::string_view piece, std::vector<std::uint8_t>& out) {
  std::string wrapped;
  wrapped.reserve(piece.size() + 2);
  wrapped.push_back('[');
  wrapped.append(piece);
  wrapped.push_back(']');
  auto scanned = scan_byte_array(wrapped);
  if (!scanned || scanned->end != wrapped.size() || (scanned->bytes.empty() && !piece.empty())) return false;
  out.insert(out.end(), scanned->bytes.begin(), scanned->bytes.end());
  return true;
}

CommandReply dispatch_command(AppState* state, std::string_view name, std::string_view args_json,
                              std::optional<ByteArrayArgument> byte_array) {
  const CommandRow* row = find_command(name);
  if (row == nullptr) return {CommandReply::Status::NotFound, "Command " + std::string(name) + " not found"};

  auto parsed = parse_args_object(args_json);
  if (parsed && byte_array) {
    ArgsValue value;
    value.scanned_bytes = std::move(byte_array->bytes);
    parsed->insert_or_assign(byte_array->key, std::move(value));
  }
  if (!parsed && row->args.empty()) {
    return {CommandReply::Status::Failed,
            "invalid args for command `" + std::string(row->name) + "`: " + parsed.error()};
  }
  std::vector<ArgValue> values;
  values.reserve(row->args.size());
  for (const ArgSpec& spec : row->args) {
    if (!parsed) return {CommandReply::Status::Failed, invalid_args(spec.key, row->name, parsed.error())};
    auto it = parsed->find(std::string_view(spec.key));
    if (it == parsed->end()) {
      return {CommandReply::Status::Failed,
              invalid_args(spec.key, row->name,
                           "command " + std::string(row->name) + " missing required key " + spec.key)};
    }
    auto value = decode(spec.type, it->second);
    if (!value) return {CommandReply::Status::Failed, invalid_args(spec.key, row->name, value.error())};
    values.push_back(std::move(*value));
  }
  if (row->needs_state && state == nullptr) return {CommandReply::Status::Failed, "state not managed"};

  CommandCall call(state, values);
  auto result = row->body(call);
  if (!result) return {CommandReply::Status::Failed, result.error()};
  // Texts from files or the database may hold bytes that are not UTF-8.
  return {CommandReply::Status::Ok, result->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
}

}  // namespace velkor
