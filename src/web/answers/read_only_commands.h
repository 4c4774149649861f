#pragma once
// What the web view of the history may run: the reading commands alone
// (search, statistics, finding and checking a clip), each with exactly its
// own argument keys, every value checked before it reaches the core. Any
// other command name, key or value is refused whatever the request says.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "history/record.h"

namespace velkor {

inline constexpr const char* kCommandNotAllowedMessage = "คำสั่งนี้ใช้ผ่านหน้าเว็บไม่ได้";

// Whether the web view may run the command at all.
bool web_command_allowed(std::string_view name);

// The argument object's JSON text for the core, rebuilt from the checked
// values only; fails with why the request is refused.
Result<std::string> checked_web_args(std::string_view name, const nlohmann::json& args);

// A station id as the shared history writes it (32 hex digits), or empty
// for this station's own rows.
bool valid_station_id(std::string_view text);
// A row id: a whole number from 1 up, as decimal digits.
Result<std::int64_t> parse_row_id(std::string_view text);
// The history filter of an export, checked like the search's.
Result<HistoryFilter> checked_filter(const nlohmann::json& args);

}  // namespace velkor
