#include "app/startup.h"

#include <system_error>

#include "platform/app_data_dir.h"
#include "platform/os_error.h"

namespace velkor {

std::string StartupError::fatal_text() const { return no_data_dir ? message : "Failed to setup app: " + message; }

StartupOutcome run_startup_hook(const Clock& clock, std::optional<std::filesystem::path> data_dir) {
  StartupOutcome out;
  if (!data_dir) data_dir = resolve_app_data_dir();
  if (!data_dir || data_dir->empty()) {
    out.error = StartupError{true, "no app data dir"};
    return out;
  }
  std::error_code ec;
  std::filesystem::create_directories(*data_dir, ec);
  if (ec) {
    out.error = StartupError{false, os_error_text(ec)};
    return out;
  }
  auto db = open_history_db(*data_dir);
  if (!db) {
    out.error = StartupError{false, db.error()};
    return out;
  }
  out.state = std::make_unique<AppState>(std::move(*db), *data_dir / "settings.json", clock);
  out.state->shared->start();
  out.state->archiver->start();
  return out;
}

}  // namespace velkor
