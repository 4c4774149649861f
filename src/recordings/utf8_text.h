#pragma once
// Small UTF-8 helpers for names built from order numbers.
#include <cstddef>
#include <string_view>

namespace velkor {

bool is_valid_utf8(std::string_view text);

// Removes characters with the Unicode White_Space property from both ends.
// An invalid byte sequence is not white space and stops the trimming.
std::string_view trim_white_space(std::string_view text);

// Length in bytes of the character that starts at `at` (1 for an invalid byte).
std::size_t character_length(std::string_view text, std::size_t at);

// The first `count` characters (code points; an invalid byte counts as one).
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace velkor
