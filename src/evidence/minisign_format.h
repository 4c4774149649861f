#pragma once
// The text form of Minisign's files (public and secret keys, signatures),
// shared by the updater, which checks release signatures, and the station
// key, which signs evidence manifests.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::minisign {

inline constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
inline constexpr std::string_view kTrustedPrefix = "trusted comment: ";
inline constexpr std::size_t kAlgorithmSize = 2;
inline constexpr std::size_t kKeyIdSize = 8;

// Strict Base64 (standard alphabet, with padding); surrounding blanks are
// ignored. False for undecodable text.
bool decode_base64(std::string_view text, std::vector<std::uint8_t>& out);
std::string encode_base64(std::span<const std::uint8_t> bytes);

// The lines of a file, without line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text);

// A key id as minisign prints it: 16 upper-case hex digits of the id read as
// a little-endian 64-bit number.
std::string key_id_text(const std::uint8_t* id);

}  // namespace velkor::minisign
