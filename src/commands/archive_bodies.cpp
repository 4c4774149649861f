/*
 * Answers the archive commands by handing each to the settings, the archiver or the clip lookup
 * and shaping the result as JSON. Failures from below are passed on with their own text. Locating
 * and verifying both gather the clip's facts and then search for a file; locating answers an error
 * when none can be used, verifying a status.
 */
#include "commands/archive_bodies.h"

#include "app/app_state.h"
#include "archive/archive_settings.h"
#include "base/utf8_path.h"
#include "recordings/clip_source.h"

namespace velkor {

using Json = nlohmann::ordered_json;

CommandAnswer load_archive_settings_body(AppState& state) {
  return archive_settings_to_json(load_archive_settings(state.data_dir()));
}

CommandAnswer save_archive_settings_body(AppState& state, std::string archive_dir, std::int64_t retention_days) {
  auto warning = save_archive_settings(state.data_dir(), state.settings_path,
                                       ArchiveSettings{std::move(archive_dir), retention_days});
  if (!warning) return warning.failure();
  // Comes after a successful save, so the pass reads the new settings. A warning does not hold it
  // back, because the settings are stored by then.
  state.archiver->retry_now();
  return Json{{"warning", *warning}};
}

CommandAnswer archive_status_body(AppState& state) { return archive_status_to_json(state.archiver->status()); }

CommandAnswer locate_clip_body(AppState& state, const std::string& station_id, std::int64_t id) {
  auto facts = clip_facts(state, station_id, id);
  if (!facts) return facts.failure();
  auto found = find_clip(*facts, clip_places(state, archive_root(state.data_dir())), /*check_own=*/false);
  if (!found) return found.failure();
  if (found->source == ClipSource::None) {
    if (facts->own) return fail(kClipNowhereMessage);
    // Tested before the general message, so the user learns that the clip could not be checked,
    // not that it is absent.
    if (found->check == ClipHashCheck::NoStoredHash)
      return fail(kClipUncheckableAtStationMessage + facts->station_name);
    return fail(kClipNowhereAtStationMessage + facts->station_name);
  }
  return Json{{"source", clip_source_name(found->source)}, {"path", path_to_utf8(found->path)}};
}

CommandAnswer verify_clip_body(AppState& state, const std::string& station_id, std::int64_t id) {
  auto facts = clip_facts(state, station_id, id);
  if (!facts) return facts.failure();
  // Hashing the own file matters here: left unhashed, it would come back as NotChecked and be
  // reported as missing.
  auto found = find_clip(*facts, clip_places(state, archive_root(state.data_dir())), /*check_own=*/true);
  if (!found) return found.failure();
  const char* status = "missing";
  switch (found->check) {
    case ClipHashCheck::Matches: status = "matches"; break;
    case ClipHashCheck::Changed: status = "changed"; break;
    case ClipHashCheck::NoStoredHash: status = "no_stored_hash"; break;
    case ClipHashCheck::NotChecked: status = "missing"; break;
  }
  return Json{{"status", status}, {"source", clip_source_name(found->source)}};
}

}  // namespace velkor
