/*
 * Builds the application state in dependency order: folder, database, AppState, then its three
 * helpers. A failed step returns early with error set and state null.
 */
#include "app/startup.h"

#include "platform/app_data_dir.h"
#include "platform/private_folder.h"

namespace velkor {

std::string StartupError::fatal_text() const { return no_data_dir ? message : "Failed to setup app: " + message; }

StartupOutcome run_startup_hook(const Clock& clock, std::optional<std::filesystem::path> data_dir, HttpPost http_post) {
  StartupOutcome out;
  if (!data_dir) data_dir = resolve_app_data_dir();
  // An empty path counts as missing, even when the caller passed it.
  if (!data_dir || data_dir->empty()) {
    out.error = StartupError{true, "no app data dir"};
    return out;
  }
  if (auto created = create_private_folder(*data_dir); !created) {
    out.error = StartupError{false, created.error()};
    return out;
  }
  auto db = open_history_db(*data_dir);
  if (!db) {
    out.error = StartupError{false, db.error()};
    return out;
  }
  // After the open, so that a history.db just created is closed too.
  tighten_private_folder(*data_dir, {"journals"});
  // AppState derives its data directory from this path's parent, so settings.json must sit
  // directly inside it.
  out.state = std::make_unique<AppState>(std::move(*db), *data_dir / "settings.json", clock);
  out.state->shared->start();
  out.state->archiver->start();
  // Handed over before start, so the stamper begins with its transport.
  out.state->stamper->set_transport(std::move(http_post));
  out.state->stamper->start();
  return out;
}

}  // namespace velkor
