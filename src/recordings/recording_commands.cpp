/*
 * Translates between positional command arguments and the recording functions: a body reads its
 * arguments by index, calls one function with the application state where it needs it, and turns
 * the result into JSON. A failure is passed on unchanged, so its text is what the caller gets. The
 * argument order and the JSON key names are the contract with the page; changing either here
 * breaks its calls without a compile error.
 */
#include "recordings/recording_commands.h"

#include "app/app_state.h"
#include "recordings/export_evidence.h"
#include "recordings/export_evidence_zip.h"
#include "recordings/journal_filing.h"
#include "recordings/reveal_in_folder.h"
#include "recordings/save_recording.h"
#include "recordings/verify_recording.h"

namespace velkor {
namespace {

using Json = nlohmann::ordered_json;

Result<Json> path_answer(Result<std::string> written) {
  if (!written) return written.failure();
  return Json(*written);
}

// The three filter texts must stay at positions 0 to 2, as the three export commands share this
// reading.
HistoryFilter filter_of(CommandCall& call) { return HistoryFilter{call.text(0), call.text(1), call.text(2)}; }

}  // namespace

Result<Json> save_recording_command(CommandCall& call) {
  ClipToSave clip;
  clip.order_no = call.text(0);
  // The clip holds a span, not a copy, so the storage behind it has to outlive save_recording.
  clip.bytes = call.bytes(1);
  clip.ext = call.text(2);
  clip.duration_sec = call.integer(3);
  clip.scan_method = call.text(4);
  clip.operator_name = call.text(5);
  auto saved = save_recording(call.state(), clip);
  if (!saved) return saved.failure();
  return record_to_json(*saved);
}

Result<Json> begin_recording_command(CommandCall& call) {
  JournalMeta meta;
  meta.order_no = call.text(0);
  meta.scan_method = call.text(1);
  meta.operator_name = call.text(2);
  meta.mime_type = call.text(3);
  meta.ext = call.text(4);
  // started_at_ms is left at 0 here, because JournalStore::begin overwrites it with the core's own
  // time.
  auto id = begin_recording(call.state(), meta);
  if (!id) return id.failure();
  return Json(*id);
}

Result<Json> append_recording_command(CommandCall& call) {
  auto length = append_recording(call.state(), call.text(0), call.text(1));
  if (!length) return length.failure();
  return Json(*length);
}

Result<Json> finish_recording_command(CommandCall& call) {
  auto saved = finish_recording(call.state(), call.text(0), call.integer(1));
  if (!saved) return saved.failure();
  return record_to_json(*saved);
}

Result<Json> discard_recording_command(CommandCall& call) {
  auto dropped = discard_recording(call.state(), call.text(0));
  if (!dropped) return dropped.failure();
  return Json(nullptr);
}

Result<Json> recover_recordings_command(CommandCall& call) {
  // Recovery answers a plain report, not a Result: journals that could not be filed show up in
  // "kept" and "error" while the command itself succeeds.
  const RecoveryReport report = recover_recordings(call.state());
  Json answer;
  answer["recovered"] = report.recovered;
  answer["kept"] = report.kept;
  answer["unplayable"] = report.unplayable;
  answer["error"] = report.error;
  answer["unplayableOrders"] = report.unplayable_orders;
  return answer;
}

Result<Json> export_evidence_command(CommandCall& call) {
  return path_answer(export_evidence(call.state(), filter_of(call)));
}

Result<Json> export_evidence_zip_command(CommandCall& call) {
  auto written = export_evidence_zip(call.state(), filter_of(call));
  if (!written) return written.failure();
  // Drops the clip counts; export_evidence_zip_checked_command runs the same export and reports
  // them.
  return Json(written->path);
}

Result<Json> export_evidence_zip_checked_command(CommandCall& call) {
  auto written = export_evidence_zip(call.state(), filter_of(call));
  if (!written) return written.failure();
  return Json{{"path", written->path},
              {"clips", written->clips},
              {"changed_clips", written->changed_clips},
              {"clips_hashed_at_export", written->hashed_at_export}};
}

Result<Json> verify_recording_command(CommandCall& call) {
  auto checked = verify_recording(call.state(), call.integer(0));
  if (!checked) return checked.failure();
  // A changed or missing clip is a successful answer with its own status; the error path is for a
  // check that could not be carried out.
  return Json{{"status", clip_check_name(*checked)}};
}

Result<Json> reveal_in_folder_command(CommandCall& call) {
  auto shown = reveal_in_folder(call.text(0));
  if (!shown) return shown.failure();
  return Json(nullptr);
}

}  // namespace velkor
