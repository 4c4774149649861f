// Feeds arbitrary text to the command dispatcher as the argument object.
// The first byte picks the command. Commands that write outside the fuzzer's
// own data folder or start programs only have their arguments decoded.
// save_recording runs for real, into the fuzzer's own save folder with no
// ffmpeg to find; libFuzzer's -timeout turns a save that never answers into
// a failure. (The save_recording seeds start with "A", which selects it.)
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/startup.h"
#include "base/utf8_path.h"
#include "commands/args_object.h"
#include "commands/dispatcher.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kRunnable[] = {"load_settings",   "save_settings", "order_exists",  "search_history",
                                     "dashboard_stats", "cleanup_old",   "clear_history", "clear_history_and_files",
                                     "no_such_command", "Load_Settings", "save_recording"};

const fs::path& fuzz_dir() {
  static const fs::path dir = fs::temp_directory_path() / ("velkor-fuzz-" + std::to_string(::getpid()));
  return dir;
}

velkor::AppState* fuzz_state() {
  static std::unique_ptr<velkor::AppState> state = [] {
    fs::create_directories(fuzz_dir() / "tmp");
    // Temporary clip files stay inside the fuzzer's folder, and no ffmpeg is
    // started.
    ::setenv("TMPDIR", (fuzz_dir() / "tmp").c_str(), 1);
    ::setenv("PATH", "", 1);
    auto outcome = velkor::run_startup_hook(velkor::system_clock(), fuzz_dir() / "data");
    if (outcome.error) std::abort();
    return std::move(outcome.state);
  }();
  return state.get();
}

// A save into the fuzzer's own save folder (whatever an earlier input set):
// an answered Record names a file that exists. Every file is removed again.
void save_recording(velkor::AppState* state, std::string_view args) {
  const fs::path save_dir = fuzz_dir() / "clips";
  const nlohmann::json settings = {{"settings", {{"saveDir", save_dir.string()}}}};
  if (!velkor::dispatch_command(state, "save_settings", settings.dump()).ok()) std::abort();
  const auto reply = velkor::dispatch_command(state, "save_recording", args);
  if (reply.ok()) {
    const auto record = nlohmann::json::parse(reply.text);
    const fs::path file = velkor::utf8_to_path(record.at("file_path").get<std::string>());
    if (!fs::is_regular_file(file) || file.parent_path().parent_path() != save_dir) std::abort();
  }
  std::error_code ignored;
  fs::remove_all(save_dir, ignored);
  fs::remove_all(fuzz_dir() / "tmp", ignored);
  fs::create_directories(fuzz_dir() / "tmp", ignored);
  if (!reply.ok() && reply.text.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view args(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)velkor::parse_args_object(args);
  const std::string_view command = kRunnable[data[0] % std::size(kRunnable)];
  if (command == "save_recording") {
    save_recording(fuzz_state(), args);
    return 0;
  }
  const auto reply = velkor::dispatch_command(fuzz_state(), command, args);
  if (!reply.ok() && reply.text.empty()) std::abort();  // every failure has a text
  return 0;
}
