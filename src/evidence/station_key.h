#pragma once
// The station's own Ed25519 key pair, kept in Minisign's formats so that
// anyone can check what it signed with the stock `minisign` tool. The secret
// key lives in "station.key" in the data directory (owner-only, unencrypted
// because the station signs unattended); it is never exported or logged.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velkor {

inline constexpr const char* kStationKeyFileName = "station.key";

class StationKey {
 public:
  StationKey() = default;
  ~StationKey();
  StationKey(const StationKey&) = default;
  StationKey& operator=(const StationKey&) = default;

  // The public key file as `minisign -G` writes it ("station.pub").
  std::string public_key_file() const;
  // A detached signature file (".minisig") of `data`, prehashed as current
  // minisign versions sign, with a one-line trusted comment.
  std::string sign(std::span<const std::uint8_t> data, std::string_view trusted_comment) const;

  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }

 private:
  friend Result<StationKey> load_or_create_station_key(const std::filesystem::path& data_dir);
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

// Reads "station.key" from the data directory, creating a new key pair there
// first when there is none. A file that is not a usable unencrypted Minisign
// Ed25519 secret key is reported, never replaced.
Result<StationKey> load_or_create_station_key(const std::filesystem::path& data_dir);

}  // namespace velkor
