#pragma once
// velkor-web's command line: where the data directory is, where to listen,
// the shop's certificate, and the one-off password setting.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace velkor {

inline constexpr int kDefaultWebPort = 8443;
inline constexpr long kMaxSessionSeconds = 12L * 60 * 60;

struct WebOptions {
  std::optional<std::filesystem::path> data_dir;  // none: the station user's own
  std::string address = "0.0.0.0";
  int port = kDefaultWebPort;
  std::filesystem::path cert_file;  // both or neither
  std::filesystem::path key_file;
  bool plain_http = false;  // only on a loopback address, behind a proxy
  long session_seconds = kMaxSessionSeconds;
  bool set_password = false;
  bool help = false;
};

inline constexpr const char* kWebUsage =
    "usage: velkor-web [--data-dir DIR] [--listen ADDRESS] [--port PORT]\n"
    "                  [--cert FILE --key FILE | --plain-http] [--session-lifetime SECONDS]\n"
    "       velkor-web --set-password [--data-dir DIR]\n";

// Fails with the reason a command line is refused.
Result<WebOptions> parse_web_options(const std::vector<std::string>& args);

// 127.0.0.0/8, ::1 and "localhost".
bool is_loopback_address(const std::string& address);

}  // namespace velkor
