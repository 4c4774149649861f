/*
 * Searches the history, turns the rows into CSV text and puts it in the save folder as a new file.
 * The search runs before a path is asked for, so a failed search writes nothing. Each step's
 * failure is passed on to the caller.
 */
#include "recordings/export_evidence.h"

#include <filesystem>
#include <system_error>

#include "base/utf8_path.h"
#include "history/history_db.h"
#include "platform/clock.h"
#include "platform/os_error.h"
#include "platform/partial_file.h"
#include "platform/whole_file.h"
#include "recordings/evidence_csv.h"
#include "recordings/evidence_rows.h"
#include "recordings/export_location.h"
#include "recordings/recording_context.h"
#include "recordings/save_recording.h"
#include "settings/settings_file.h"

namespace velkor {
namespace fs = std::filesystem;

Result<std::string> export_evidence(const RecordingContext& context, const HistoryFilter& filter) {
  const AppSettings settings = load_app_settings(context.settings_path);
  if (settings.saveDir.empty()) return fail(kSaveDirNotSetMessage);

  auto found = find_evidence_rows(context, filter);
  if (!found) return found.failure();

  auto export_path = new_export_path(settings.saveDir, context.clock, "csv");
  if (!export_path) return export_path.failure();
  const fs::path& path = *export_path;

  const std::string text = found->csv();
  // Written under a partial name and renamed into place once complete.
  const fs::path partial = partial_path_for(path);
  // A failed write may leave part of the file behind, so the partial is removed before the error
  // is returned.
  if (auto written = write_whole_file(partial, text.data(), text.size()); !written) {
    remove_partial(partial);
    return written.failure();
  }
  // Until this succeeds nothing stands under the final name from this export.
  if (auto placed = move_into_place(partial, path, Placement::ReplaceExisting); !placed) {
    remove_partial(partial);
    return placed.failure();
  }
  return path_to_utf8(path);
}

}  // namespace velkor
