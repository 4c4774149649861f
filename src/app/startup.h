#pragma once
// The start-up hook: resolve the application data directory, create it, open
// history.db and build AppState. Nothing else happens at start.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "base/result.h"
#include "platform/clock.h"
#include "recordings/http_post.h"

namespace velkor {

struct StartupError {
  // "no app data dir" is reported alone; every other failure is reported as
  // "Failed to setup app: " + message.
  bool no_data_dir = false;
  std::string message;
  std::string fatal_text() const;
};

struct StartupOutcome {
  std::unique_ptr<AppState> state;
  std::optional<StartupError> error;
};

// With data_dir empty, the platform's per-user application data directory.
// `http_post` is the program's HTTP client; without one no clip is
// time-stamped.
StartupOutcome run_startup_hook(const Clock& clock = system_clock(),
                                std::optional<std::filesystem::path> data_dir = std::nullopt, HttpPost http_post = {});

}  // namespace velkor
