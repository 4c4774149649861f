#pragma once
// Decoding one argument of a command call into the type its body's parameter
// declares. The error texts are the ones the page and the tests know.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/args_object.h"
#include "settings/app_settings.h"
#include "shared_history/station_settings.h"

namespace velkor {

using ByteArray = std::vector<std::uint8_t>;

// The types a command body may take as arguments.
template <class T>
concept CommandArg = std::same_as<T, std::string> || std::same_as<T, std::int64_t> || std::same_as<T, bool> ||
    std::same_as<T, ByteArray> || std::same_as<T, AppSettings> || std::same_as<T, StationSettings>;

// An argument that a caller may leave out (or send as null): a key added to
// a command later, which older callers do not send.
template <class T>
struct OptionalArg : std::false_type {};
template <CommandArg T>
struct OptionalArg<std::optional<T>> : std::true_type {
  using Value = T;
};
template <class T>
concept BodyArg = CommandArg<T> || OptionalArg<T>::value;

// Fails with the reason alone ("invalid type: ..., expected ...").
template <CommandArg T>
Result<T> decode_arg(ArgsValue& value);

template <>
Result<std::string> decode_arg<std::string>(ArgsValue& value);
template <>
Result<std::int64_t> decode_arg<std::int64_t>(ArgsValue& value);
template <>
Result<bool> decode_arg<bool>(ArgsValue& value);
template <>
Result<ByteArray> decode_arg<ByteArray>(ArgsValue& value);
template <>
Result<AppSettings> decode_arg<AppSettings>(ArgsValue& value);
template <>
Result<StationSettings> decode_arg<StationSettings>(ArgsValue& value);

// "invalid args `key` for command `command`: reason"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// The value under `key`; fails with the whole error text of the call when
// the object could not be read or the key is missing.
Result<ArgsValue*> find_arg(std::string_view command, const char* key, Result<ArgsObject>& args);

// `key` decoded as T, or the whole error text of the call. An optional
// argument that is missing or null is std::nullopt.
template <BodyArg T>
Result<T> read_arg(std::string_view command, const char* key, Result<ArgsObject>& args) {
  if constexpr (OptionalArg<T>::value) {
    if (args) {
      auto it = args->find(std::string_view(key));
      if (it == args->end() || (!it->second.scanned_bytes && it->second.json.is_null())) return T{};
    }
    auto value = read_arg<typename OptionalArg<T>::Value>(command, key, args);
    if (!value) return value.failure();
    return T(std::move(*value));
  } else {
    auto value = find_arg(command, key, args);
    if (!value) return value.failure();
    auto decoded = decode_arg<T>(**value);
    if (!decoded) return fail(invalid_args(key, command, decoded.error()));
    return decoded;
  }
}

}  // namespace velkor
