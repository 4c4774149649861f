/*
 * Carries a recording from its pieces to a history row. Base64 pieces are decoded and handed to
 * the JournalStore; at the stop the journal is taken out of the store, its media placed in the day
 * folder, a row inserted and the journal's files deleted. Recovery puts journals left on disk
 * through the same filing step, after probing them for playable video. The files are deleted only
 * once the row exists or on a discard, so a failed filing leaves something to retry.
 */
#include "recordings/journal_filing.h"

#include <sodium.h>

#include <chrono>
#include <cmath>
#include <system_error>

#include "history/history_db.h"
#include "recordings/clip_filing.h"
#include "recordings/file_stem.h"
#include "recordings/media_probe.h"
#include "recordings/partial_sweep.h"
#include "recordings/recording_context.h"

namespace velkor {
namespace fs = std::filesystem;

namespace {

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Four characters give at most three bytes, and the extra 3 leave room for a rest: 8 characters
  // reserve 9 bytes and decode to at most 6. The buffer is cut to the real length below.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can stop at a character it does not know and still report
  // success. Only an end pointer at the end of the text proves that the whole piece was decoded.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("invalid recording piece: expected standard base64 text");
  }
  bytes.resize(length);
  return bytes;
}

// Files a held journal by the filing rules, then lets the journal go. When
// the row cannot be written the placed clip is taken back, so that a later
// filing of the same journal does not leave a second copy.
Result<Record> file_journal(const RecordingContext& context, HeldJournal held, const LocalTime& moment,
                            std::int64_t duration_sec, bool recovered, const RecordingMarks& marks = {}) {
  const JournalMeta& meta = held.entry.meta;
  auto day_folder = prepare_day_folder(context.settings_path, moment);
  if (!day_folder) return day_folder.failure();
  auto placed =
      place_clip(held.entry.media_path, *day_folder, sanitize_file_stem(meta.order_no), meta.ext, context.data_dir());
  if (!placed) return placed.failure();

  NewRecord row = row_for_placed_clip(*placed, moment);
  row.order_no = meta.order_no;
  // The passed duration is only the fallback, for a placed clip whose video cannot be read.
  row.duration_sec = filed_clip_seconds(placed->path, duration_sec);
  row.scan_method = meta.scan_method;
  row.operator_name = meta.operator_name;
  row.recovered = recovered;
  apply_marks(row, marks);
  // The lambda limits the history lock to the insert: it is released before the clip is taken back
  // or the stamper nudged.
  Result<std::int64_t> id = [&] {
    auto db = context.db.lock();
    return insert_record(*db, row);
  }();
  if (!id) {
    std::error_code ignored;
    fs::remove(placed->path, ignored);
    return id.failure();
  }
  context.stamper.nudge();
  // Closed before the files go: some platforms refuse to delete an open file.
  held.lock.reset();
  JournalStore::remove(held.entry);
  return inserted_record(*id, row);
}

// When the last piece reached the disk; the filing moment of a recovered clip.
TimePoint last_written(const fs::path& file, TimePoint fallback) {
  std::error_code ec;
  const auto written = fs::last_write_time(file, ec);
  if (ec) return fallback;
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::file_clock::to_sys(written));
}

}  // namespace

Result<std::string> begin_recording(const RecordingContext& context, const JournalMeta& meta) {
  return context.journals.begin(meta, unix_millis(context.clock.now()));
}

Result<std::uint64_t> append_recording(const RecordingContext& context, const std::string& id, std::string_view piece) {
  auto bytes = decode_base64(piece);
  if (!bytes) return bytes.failure();
  return context.journals.append(id, *bytes);
}

Result<Record> finish_recording(const RecordingContext& context, const std::string& id, std::int64_t duration_sec,
                                const RecordingMarks& marks) {
  // Worked out before the journal is taken: if this fails, the journal is still open and can take
  // more pieces.
  const auto moment = to_local_time(context.clock.now());
  if (!moment) return fail("the current time cannot be shown as a local date");
  // Taking ends the appends. If filing then fails, the journal is no longer open, but calling this
  // again with the same id finds it on disk.
  auto held = context.journals.take(id);
  if (!held) return held.failure();
  return file_journal(context, std::move(*held), *moment, duration_sec, false, marks);
}

Status discard_recording(const RecordingContext& context, const std::string& id) {
  // A journal that someone else holds fails here, so its files are not deleted under its writer.
  auto held = context.journals.take(id);
  if (!held) return held.failure();
  held->lock.reset();
  JournalStore::remove(held->entry);
  return success();
}

RecoveryReport recover_recordings(const RecordingContext& context) {
  RecoveryReport report;
  sweep_partial_files(context.settings_path);
  JournalStore& journals = context.journals;
  for (const std::string& id : journals.ids_on_disk()) {
    if (journals.is_open(id)) continue;  // being recorded now
    bool busy = false;
    auto held = journals.take(id, &busy);
    if (!held) {
      if (busy) continue;  // another process is writing it
      // A description that cannot be read can never become a row.
      if (journals.set_aside(id)) ++report.unplayable;
      continue;
    }
    // The probe runs while the journal is held, so no other taker can file or move it meanwhile.
    const MediaProbe probe = probe_recording(held->entry.media_path);
    if (!probe.playable) {
      const std::string order_no = held->entry.meta.order_no;
      // The file is closed before set_aside renames it, for the same reason as before a delete.
      held->lock.reset();
      if (auto aside = journals.set_aside(id); !aside) {
        ++report.kept;
        report.error = aside.error();
        continue;
      }
      ++report.unplayable;
      report.unplayable_orders.push_back(order_no);
      continue;
    }
    const auto moment = to_local_time(last_written(held->entry.media_path, context.clock.now()));
    if (!moment) {
      ++report.kept;
      report.error = "the recording's time cannot be shown as a local date";
      continue;
    }
    // Rounded to the nearest second, 12.4 to 12 and 12.5 to 13. It reaches the row only if the
    // placed clip gives no length of its own.
    const auto duration = static_cast<std::int64_t>(std::llround(probe.duration_sec));
    auto filed = file_journal(context, std::move(*held), *moment, duration, true);
    if (filed) {
      ++report.recovered;
    } else {
      ++report.kept;
      report.error = filed.error();
    }
  }
  return report;
}

}  // namespace velkor
