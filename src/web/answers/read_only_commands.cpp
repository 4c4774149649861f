/*
 * Checks requests against a fixed table of command names and their argument keys. checked_web_args
 * finds the command, compares the key set, passes the values one by one through checked_value and
 * writes a new JSON text from the results. checked_filter reuses the search_history entry, so an
 * export and a search accept the same filters. Failures come back as a Result with the reason.
 */
#include "web/answers/read_only_commands.h"

#include <array>
#include <charconv>
#include <initializer_list>

namespace velkor {
namespace {

// A command's keys are both required and exhaustive; a key added here also needs its rule in
// checked_value, or it is accepted as any text.
struct AllowedCommand {
  std::string_view name;
  std::initializer_list<const char*> keys;
};

const std::array<AllowedCommand, 6>& allowed_commands() {
  static const std::array<AllowedCommand, 6> kAllowed = {{
      {"search_history", {"query", "dateFrom", "dateTo"}},
      {"dashboard_stats", {}},
      // The Dashboard's disk card; this form only reads (its sibling for
      // recordings may delete old clips and is not here).
      {"disk_space", {}},
      {"locate_clip", {"stationId", "id"}},
      {"verify_clip", {"stationId", "id"}},
      {"verify_recording", {"id"}},
  }};
  return kAllowed;
}

constexpr std::size_t kLongestQuery = 200;

// Checks the shape only: ten characters, digits with dashes at positions 4 and 7. "2024-02-31"
// passes.
bool is_date_or_empty(const std::string& text) {
  if (text.empty()) return true;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// The key must be present, since at() throws otherwise; checked_web_args makes sure of that first.
Result<std::string> text_value(const nlohmann::json& args, const char* key) {
  const auto& value = args.at(key);
  if (!value.is_string()) return fail(std::string("`") + key + "` must be text");
  return value.get<std::string>();
}

Result<nlohmann::json> checked_value(const nlohmann::json& args, const std::string& key) {
  if (key == "stationId") {
    auto text = text_value(args, "stationId");
    if (!text) return text.failure();
    if (!valid_station_id(*text)) return fail("`stationId` is not a station id");
    return nlohmann::json(*text);
  }
  if (key == "id") {
    const auto& value = args.at("id");
    // The text "5" and the number 5.0 are both refused. An unsigned value too large for int64
    // turns negative in the conversion, so it fails the test against 1 as well.
    if (!value.is_number_integer() || value.get<std::int64_t>() < 1) return fail("`id` is not a row id");
    return nlohmann::json(value.get<std::int64_t>());
  }
  auto text = text_value(args, key.c_str());
  if (!text) return text.failure();
  // The limit counts bytes, and a Thai letter takes three in UTF-8, so 200 bytes hold 66 of them.
  if (key == "query" && text->size() > kLongestQuery) return fail("`query` is too long");
  if ((key == "dateFrom" || key == "dateTo") && !is_date_or_empty(*text)) {
    return fail("`" + key + "` is not a date (YYYY-MM-DD)");
  }
  return nlohmann::json(*text);
}

}  // namespace

bool web_command_allowed(std::string_view name) {
  for (const auto& command : allowed_commands()) {
    if (command.name == name) return true;
  }
  return false;
}

Result<std::string> checked_web_args(std::string_view name, const nlohmann::json& args) {
  const AllowedCommand* command = nullptr;
  for (const auto& c : allowed_commands()) {
    if (c.name == name) command = &c;
  }
  if (command == nullptr) return fail(kCommandNotAllowedMessage);
  if (!args.is_object()) return fail("the arguments must be a JSON object");
  // Equal counts here, together with the presence of each listed key below, prove that there is no
  // extra key.
  if (args.size() != command->keys.size()) return fail("the arguments must be exactly the command's own keys");
  nlohmann::json out = nlohmann::json::object();
  for (const char* key : command->keys) {
    if (!args.contains(key)) return fail(std::string("`") + key + "` is missing");
    auto value = checked_value(args, key);
    if (!value) return value.failure();
    out[key] = std::move(*value);
  }
  return out.dump();
}

bool valid_station_id(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<std::int64_t> parse_row_id(std::string_view text) {
  std::int64_t id = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // from_chars accepts no leading space or plus sign and reports overflow through ec. The end test
  // refuses trailing characters: "12a" stops after "12". A minus sign is parsed, then refused by
  // id < 1.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || id < 1) {
    return fail("not a row id");
  }
  return id;
}

Result<HistoryFilter> checked_filter(const nlohmann::json& args) {
  auto checked = checked_web_args("search_history", args);
  if (!checked) return checked.failure();
  // The text was just written by dump and holds the three keys, which the const lookups below rely
  // on.
  const auto values = nlohmann::json::parse(*checked);
  return HistoryFilter{values["query"].get<std::string>(), values["dateFrom"].get<std::string>(),
                       values["dateTo"].get<std::string>()};
}

}  // namespace velkor
