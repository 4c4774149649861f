#pragma once
// A long byte array (a clip) crosses from the page to the core as pieces of
// base64 text, each decoded as it arrives: a third of the text of the
// array's JSON form, and decoded without parsing numbers.
#include <cstdint>
#include <string_view>
#include <vector>

namespace velkor {

// Decodes one piece (standard base64 alphabet with "=" padding, RFC 4648;
// nothing else, not even white space) and appends the bytes to `out`. False,
// with `out` as it was, when the piece is not such text.
bool append_base64_piece(std::string_view piece, std::vector<std::uint8_t>& out);

}  // namespace velkor
