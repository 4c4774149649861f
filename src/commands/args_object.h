#pragma once
// The argument object of one command call, read from its JSON text.
// Large byte arrays are kept as bytes by the specialised scanner; every
// other value is an ordinary JSON value. Repeated keys: the last one wins.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace velkor {

// Reported for the implicit moves of the nlohmann::json member, which json
// itself declares noexcept.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct ArgsValue {
  nlohmann::json json;  // set unless scanned_bytes is
  std::optional<std::vector<std::uint8_t>> scanned_bytes;
};

using ArgsObject = std::map<std::string, ArgsValue, std::less<>>;

// Fails with a description when the text is not one JSON object.
Result<ArgsObject> parse_args_object(std::string_view text);

}  // namespace velkor
