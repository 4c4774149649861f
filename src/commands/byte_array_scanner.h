#pragma once
// A scanner specialised for the one large argument: the clip as a JSON array
// of integers 0..255. It is several times faster than a general JSON parser
// and needs no more memory than the bytes themselves.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velkor {

struct ScannedArray {
  std::size_t end = 0;  // offset just past the closing ']'
  std::vector<std::uint8_t> bytes;
};

// `text` starts at '['. Answers the bytes when the array holds only plain
// integers 0..255 (JSON white space allowed); nothing otherwise, so the
// caller falls back to the general parser, which then words the error.
std::optional<ScannedArray> scan_byte_array(std::string_view text);

}  // namespace velkor
