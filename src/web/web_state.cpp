/*
 * Settles which data directory to use and builds an AppState over its history.db, opened
 * read-only, with settings.json beside it.
 */
#include "web/web_state.h"

#include <system_error>

#include "platform/app_data_dir.h"
#include "platform/clock.h"
#include "platform/private_folder.h"

namespace velkor {
namespace fs = std::filesystem;

Result<fs::path> web_data_dir(const std::optional<fs::path>& data_dir) {
  std::optional<fs::path> dir = data_dir ? data_dir : resolve_app_data_dir();
  // A directory given but empty is refused here, not replaced by the default one.
  if (!dir || dir->empty()) return fail("no app data dir");
  std::error_code ec;
  if (!fs::is_directory(*dir, ec)) {
    if (auto created = create_private_folder(*dir); !created) return created.failure();
  }
  return fs::absolute(*dir, ec);
}

Result<std::unique_ptr<AppState>> open_web_state(const fs::path& data_dir) {
  std::error_code ec;
  // Only a missing history.db is opened for writing; that handle is dropped before the read-only
  // open below.
  if (!fs::exists(data_dir / "history.db", ec)) {
    auto created = open_history_db(data_dir);
    if (!created) return created.failure();
    created->reset();
    tighten_private_folder(data_dir, {});
  }
  auto db = open_history_db_read_only(data_dir);
  if (!db) return db.failure();
  return std::make_unique<AppState>(std::move(*db), data_dir / "settings.json", system_clock());
}

}  // namespace velkor
