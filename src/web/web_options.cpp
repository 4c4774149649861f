/*
 * Turns the command line into a WebOptions, or into the reason it is refused. The loop reads
 * options one by one, checking numbers as they come; rules that join several options wait until
 * the loop is done, so the order of the options does not matter. When an option is repeated, its
 * last value wins.
 */
#include "web/web_options.h"

#include <arpa/inet.h>

#include <charconv>

namespace velkor {
namespace {

Result<long> whole_number(const std::string& option, const std::string& text, long low, long high) {
  long value = 0;
  // from_chars stops at the first character that does not fit, so the end must be checked as well:
  // "80x" parses as 80 but is refused. A number too large for long comes back as an error code.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return fail(option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return value;
}

}  // namespace

bool is_loopback_address(const std::string& address) {
  if (address == "localhost" || address == "::1") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return false;
}

Result<WebOptions> parse_web_options(const std::vector<std::string>& args) {
  WebOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> Result<std::string> {
      if (i + 1 >= args.size()) return fail(arg + " needs a value");
      // Moves the loop's own index, so the value is not read as an option in the next round.
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--set-password") {
      options.set_password = true;
    } else if (arg == "--plain-http") {
      options.plain_http = true;
    } else if (arg == "--data-dir" || arg == "--listen" || arg == "--cert" || arg == "--key" || arg == "--port" ||
               arg == "--session-lifetime") {
      auto text = value();
      if (!text) return text.failure();
      if (arg == "--data-dir") options.data_dir = std::filesystem::path(*text);
      if (arg == "--listen") options.address = *text;
      if (arg == "--cert") options.cert_file = *text;
      if (arg == "--key") options.key_file = *text;
      if (arg == "--port") {
        auto port = whole_number(arg, *text, 0, 65535);  // 0: any free port
        if (!port) return port.failure();
        options.port = static_cast<int>(*port);
      }
      if (arg == "--session-lifetime") {
        // Shorter than the twelve hours only: a session never outlives them.
        auto seconds = whole_number(arg, *text, 1, kMaxSessionSeconds);
        if (!seconds) return seconds.failure();
        options.session_seconds = *seconds;
      }
    } else {
      return fail("unknown option " + arg);
    }
  }
  if (options.cert_file.empty() != options.key_file.empty()) return fail("--cert and --key go together");
  if (options.plain_http && !options.cert_file.empty()) return fail("--plain-http takes no certificate");
  if (options.plain_http && !is_loopback_address(options.address)) {
    return fail(
        "--plain-http is allowed only on a loopback address (--listen 127.0.0.1), behind a proxy that adds TLS");
  }
  return options;
}

}  // namespace velkor
