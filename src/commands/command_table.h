#pragma once
// The table of the program's commands: names, argument keys and types in
// decoding order, and the body of each.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "settings/app_settings.h"
#include "shared_history/station_settings.h"

namespace velkor {

struct AppState;

enum class ArgType { Text, Integer, ByteArray, Settings, StationSettings };

struct ArgSpec {
  const char* key;
  ArgType type;
};

using ByteArray = std::vector<std::uint8_t>;
using ArgValue = std::variant<std::string, std::int64_t, ByteArray, AppSettings, StationSettings>;

// What a body sees: the shared state and the decoded arguments, by position.
class CommandCall {
 public:
  CommandCall(AppState* state, std::vector<ArgValue>& args) : state_(state), args_(args) {}
  AppState& state() { return *state_; }
  const std::string& text(std::size_t i) const { return std::get<std::string>(args_[i]); }
  std::int64_t integer(std::size_t i) const { return std::get<std::int64_t>(args_[i]); }
  ByteArray& bytes(std::size_t i) { return std::get<ByteArray>(args_[i]); }
  const AppSettings& settings(std::size_t i) const { return std::get<AppSettings>(args_[i]); }
  const StationSettings& station_settings(std::size_t i) const { return std::get<StationSettings>(args_[i]); }

 private:
  AppState* state_;
  std::vector<ArgValue>& args_;
};

using CommandBody = std::function<Result<nlohmann::ordered_json>(CommandCall&)>;

struct CommandRow {
  std::string_view name;
  bool needs_state;
  std::vector<ArgSpec> args;
  CommandBody body;
};

const std::vector<CommandRow>& command_table();
const CommandRow* find_command(std::string_view name);

// Commands whose arguments may carry a password: their arguments are never
// written to any log.
bool command_args_are_secret(std::string_view name);

}  // namespace velkor
