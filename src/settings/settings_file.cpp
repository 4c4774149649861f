/*
 * Reads and writes the settings file. Loading passes the bytes through parse_settings_text to
 * settings_from_json, and a failure at any step gives the defaults for all settings, not just for
 * the bad one. The reason is dropped on that path; parse_settings_text still reports it.
 */
#include "settings/settings_file.h"

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "platform/atomic_file.h"

namespace velkor {

Result<AppSettings> parse_settings_text(std::string_view text) {
  // nlohmann skips a UTF-8 byte-order mark on its own; the file must not have one.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF) {
    return fail("byte-order mark at the start of the file");
  }
  // One set of seen keys per open object; a repeated key rejects the file.
  std::vector<std::set<std::string>> seen;
  bool duplicate = false;
  auto cb = [&](int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    // Keys are compared only within their own object: {"a":{"b":1},"b":2} passes, {"a":1,"a":2}
    // does not.
    if (event == E::object_start) {
      seen.emplace_back();
    } else if (event == E::object_end) {
      if (!seen.empty()) seen.pop_back();
    } else if (event == E::key && !seen.empty()) {
      if (!seen.back().insert(parsed.get<std::string>()).second) duplicate = true;
    }
    // The callback can only filter values, not fail the parse, so a repeated key is noted and
    // tested afterwards.
    return true;
  };
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error comes back as a discarded value.
  if (value.is_discarded()) return fail("not valid JSON");
  if (duplicate) return fail("duplicate key");
  return settings_from_json(value);
}

AppSettings load_app_settings(const std::filesystem::path& settings_path) {
  std::ifstream in(settings_path, std::ios::binary);
  // A file that does not exist yet ends here too.
  if (!in) return AppSettings{};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return AppSettings{};
  auto parsed = parse_settings_text(text);
  return parsed ? *parsed : AppSettings{};
}

std::string settings_file_text(const AppSettings& settings) { return settings_to_json(settings).dump(2); }

// The full text is built before the writer is called.
Status save_app_settings(const std::filesystem::path& settings_path, const AppSettings& settings) {
  return write_file_atomically(settings_path, settings_file_text(settings));
}

}  // namespace velkor
