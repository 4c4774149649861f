#pragma once
// What one file name may hold on this platform. Linux file systems take any
// byte but NUL and "/" and allow 255 bytes per name; Windows also refuses the
// control characters, reserves the old device names and counts 255 UTF-16
// units per name.
#include <cstddef>
#include <string_view>

namespace velkor {

inline constexpr std::size_t kMaxFileNameUnits = 255;

// False for an ASCII character that no file name here can hold (the nine
// characters every platform reserves are handled by the stem rule itself).
bool file_name_can_hold(char c);

// How much of the name limit one character takes, given its length in UTF-8
// bytes (an invalid byte counts as a character of length 1).
std::size_t file_name_units(std::size_t utf8_length);

// True when the name would address a device instead of a file (Windows:
// CON, NUL, COM1 … with any extension); never elsewhere.
bool is_device_name(std::string_view stem);

}  // namespace velkor
