// Feeds arbitrary text to the command dispatcher as the argument object.
// The first byte picks the command. Commands that write outside the fuzzer's
// own data folder or start programs only have their arguments decoded.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/startup.h"
#include "commands/args_object.h"
#include "commands/dispatcher.h"

namespace {

constexpr const char* kRunnable[] = {"load_settings", "save_settings", "order_exists", "search_history",
                                     "dashboard_stats", "cleanup_old", "clear_history",
                                     "clear_history_and_files", "no_such_command", "Load_Settings"};

velkor::AppState* fuzz_state() {
  static std::unique_ptr<velkor::AppState> state = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("velkor-fuzz-" + std::to_string(::getpid()));
    auto outcome = velkor::run_startup_hook(velkor::system_clock(), dir);
    if (outcome.error) std::abort();
    return std::move(outcome.state);
  }();
  return state.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view args(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)velkor::parse_args_object(args);
  const char* command = kRunnable[data[0] % std::size(kRunnable)];
  const auto reply = velkor::dispatch_command(fuzz_state(), command, args);
  if (!reply.ok() && reply.text.empty()) std::abort();  // every failure has a text
  return 0;
}
