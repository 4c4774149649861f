/*
 * Joins the decoded command arguments to the functions that do the work on recordings, and turns
 * their results into JSON. Each body hands on a failure as it came. A journaled recording starts
 * with begin_recording_body(), whose answered id the append, finish and discard bodies then take.
 * The export bodies share one filter built from three texts.
 */
#include "commands/recording_bodies.h"

#include "app/app_state.h"
#include "archive/archive_settings.h"
#include "history/queues/timestamp_queue.h"
#include "recordings/export_evidence.h"
#include "recordings/export_evidence_zip.h"
#include "recordings/journal_filing.h"
#include "recordings/reveal_in_folder.h"
#include "recordings/save_recording.h"
#include "recordings/verify_recording.h"

namespace velkor {

namespace {

using Json = nlohmann::ordered_json;

// Moves the texts out of the caller's own variables, which is why the export bodies take them by
// value. They must not be read after this call, nor passed to it a second time.
HistoryFilter filter_of(std::string& query, std::string& date_from, std::string& date_to) {
  return HistoryFilter{std::move(query), std::move(date_from), std::move(date_to)};
}

}  // namespace

CommandAnswer save_recording_body(AppState& state, std::string order_no, ByteArray bytes, std::string ext,
                                  std::int64_t duration_sec, std::string scan_method, std::string operator_name,
                                  std::optional<bool> cut_short, std::optional<std::int64_t> bad_picture_sec) {
  // Checked before anything is saved, so refused marks fail the command with no clip stored.
  auto marks = recording_marks(cut_short, bad_picture_sec);
  if (!marks) return marks.failure();
  ClipToSave clip;
  clip.order_no = std::move(order_no);
  // Moved, not copied: a long clip would otherwise be in memory twice.
  clip.bytes = std::move(bytes);
  clip.ext = std::move(ext);
  clip.duration_sec = duration_sec;
  clip.scan_method = std::move(scan_method);
  clip.operator_name = std::move(operator_name);
  clip.marks = *marks;
  auto saved = save_recording(state, clip);
  if (!saved) return saved.failure();
  return record_to_json(*saved);
}

CommandAnswer begin_recording_body(AppState& state, std::string order_no, std::string scan_method,
                                   std::string operator_name, std::string mime_type, std::string ext) {
  // Holds what is known when the recording starts. Its duration and marks only arrive with
  // finish_recording_body().
  JournalMeta meta;
  meta.order_no = std::move(order_no);
  meta.scan_method = std::move(scan_method);
  meta.operator_name = std::move(operator_name);
  meta.mime_type = std::move(mime_type);
  meta.ext = std::move(ext);
  auto id = begin_recording(state, meta);
  if (!id) return id.failure();
  // The caller has to keep this id and send it back as recordingId with each later step.
  return Json(*id);
}

CommandAnswer append_recording_body(AppState& state, const std::string& recording_id, const std::string& piece) {
  // The piece is handed on as text, unlike the decoded ByteArray of save_recording_body(), so
  // reading it is up to append_recording().
  auto length = append_recording(state, recording_id, piece);
  if (!length) return length.failure();
  return Json(*length);
}

CommandAnswer finish_recording_body(AppState& state, const std::string& recording_id, std::int64_t duration_sec,
                                    std::optional<bool> cut_short, std::optional<std::int64_t> bad_picture_sec) {
  // Comes before finish_recording(), so refused marks leave the journaled recording as it was.
  auto marks = recording_marks(cut_short, bad_picture_sec);
  if (!marks) return marks.failure();
  auto saved = finish_recording(state, recording_id, duration_sec, *marks);
  if (!saved) return saved.failure();
  return record_to_json(*saved);
}

CommandAnswer discard_recording_body(AppState& state, const std::string& recording_id) {
  auto dropped = discard_recording(state, recording_id);
  if (!dropped) return dropped.failure();
  return Json(nullptr);
}

CommandAnswer recover_recordings_body(AppState& state) {
  // The report is a plain value, not a Result, so this command replies Ok even when something went
  // wrong; the caller has to look at the "error" field.
  const RecoveryReport report = recover_recordings(state);
  return Json{{"recovered", report.recovered},
              {"kept", report.kept},
              {"unplayable", report.unplayable},
              {"error", report.error},
              {"unplayableOrders", report.unplayable_orders}};
}

CommandAnswer export_evidence_body(AppState& state, std::string query, std::string date_from, std::string date_to) {
  auto written = export_evidence(state, filter_of(query, date_from, date_to));
  if (!written) return written.failure();
  return Json(*written);
}

CommandAnswer export_evidence_zip_body(AppState& state, std::string query, std::string date_from, std::string date_to) {
  // The archive's root is asked for at each export, not remembered from an earlier one.
  auto written = export_evidence_zip(state, filter_of(query, date_from, date_to), archive_root(state.data_dir()));
  if (!written) return written.failure();
  // Only the path is answered here; the counts in the same result are left to the checked form.
  return Json(written->path);
}

CommandAnswer export_evidence_zip_checked_body(AppState& state, std::string query, std::string date_from,
                                               std::string date_to) {
  // Changed and unreachable clips do not fail the export. They are counted in the answer, so an Ok
  // reply alone does not say that every clip was found intact.
  auto written = export_evidence_zip(state, filter_of(query, date_from, date_to), archive_root(state.data_dir()));
  if (!written) return written.failure();
  return Json{{"path", written->path},
              {"clips", written->clips},
              {"changed_clips", written->changed_clips},
              {"clips_hashed_at_export", written->hashed_at_export},
              {"clips_from_archive", written->from_archive},
              {"unreachable_clips", written->unreachable_clips}};
}

CommandAnswer verify_recording_body(AppState& state, std::int64_t id) {
  auto checked = verify_recording(state.db, id);
  if (!checked) return checked.failure();
  // The lock is taken inside the lambda, after the clip check has ended, and released when the
  // lambda returns. This body therefore does not hold the database while the clip is checked or
  // the JSON is built.
  auto stamp = [&] {
    auto db = state.db.lock();
    return timestamp_of(*db, id);
  }();
  if (!stamp) return stamp.failure();
  return Json{{"status", clip_check_name(*checked)}, {"timestamp", timestamp_state_to_json(*stamp)}};
}

CommandAnswer timestamp_status_body(AppState& state) { return timestamp_status_to_json(state.stamper->status()); }

// Takes no AppState, so this command also runs when there is no state.
CommandAnswer reveal_in_folder_body(const std::string& file_path) {
  auto shown = reveal_in_folder(file_path);
  if (!shown) return shown.failure();
  return Json(nullptr);
}

}  // namespace velkor
