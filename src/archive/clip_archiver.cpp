/*
 * Each pass reads the archive settings afresh, checks the folder, then takes due clips one at a
 * time from the history's queue, copies each and records the outcome on its row. run_pass turns
 * what the pass found into the pause WorkerLoop takes next and keeps the result for status().
 * retry_now and set_pace only leave values under mutex_ for a later pass to pick up. Where mutex_
 * and the history lock are held together, mutex_ is taken first.
 */
#include "archive/clip_archiver.h"

#include <system_error>

#include "archive/archive_settings.h"
#include "base/utf8_path.h"
#include "history/locked_history.h"
#include "history/queues/archive_queue.h"
#include "history/retention.h"
#include "platform/os_error.h"
#include "platform/thread_priority.h"
#include "recordings/archived_clip_path.h"
#include "shared_history/station_settings.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// New clips are looked for this often; an absent folder, and a clip the
// folder refused, wait longer after each failed try.
constexpr WorkerLoop::Timing kTiming{std::chrono::seconds(2), {std::chrono::seconds(2), std::chrono::seconds(300)}};
constexpr auto kRetentionEvery = std::chrono::hours(1);

std::int64_t wall_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The pause before a clip's next try, in seconds, after `attempts` failed ones.
std::int64_t retry_pause(std::int64_t attempts) {
  // The count is the one from before the failure at hand, hence + 1: attempts 0 waits 2 s,
  // attempts 3 waits 16 s, and from attempts 8 on the doubled 512 s is held at 300 s.
  return std::chrono::duration_cast<std::chrono::seconds>(kTiming.backoff.after(attempts + 1)).count();
}

}  // namespace

nlohmann::ordered_json archive_status_to_json(const ArchiveStatus& s) {
  return {{"configured", s.configured}, {"reachable", s.reachable}, {"waiting", s.waiting},
          {"archived", s.archived},     {"given_up", s.given_up},   {"error", s.error}};
}

ClipArchiver::ClipArchiver(LockedHistory& db, fs::path data_dir, const Clock& clock, std::function<void()> archived)
    : db_(db),
      data_dir_(std::move(data_dir)),
      clock_(clock),
      archived_(std::move(archived)),
      loop_([this] { return run_pass(); }, kTiming, &lower_this_thread_priority) {}

ClipArchiver::~ClipArchiver() { loop_.stop(); }

void ClipArchiver::start() { loop_.start(); }

void ClipArchiver::retry_now() {
  {
    // The flag is set before the nudge, so the pass that the nudge brings finds it.
    std::lock_guard lk(mutex_);
    retry_all_ = true;
  }
  loop_.nudge();
}

void ClipArchiver::set_pace(ArchiveCopyPace pace) {
  std::lock_guard lk(mutex_);
  pace_ = pace;
}

bool ClipArchiver::flush(std::chrono::milliseconds limit) { return loop_.flush(limit); }

WorkerLoop::PassEnd ClipArchiver::run_pass() {
  Pass pass = archive_pass();
  // An absent folder is looked for again after growing pauses; otherwise
  // new clips are picked up at the polling pace.
  const auto end = pass.configured && !pass.reachable ? WorkerLoop::PassEnd::Failed
                   : pass.left_waiting                ? WorkerLoop::PassEnd::Pending
                                                      : WorkerLoop::PassEnd::Done;
  // Locked only after the pass has ended, so status() does not wait here for a running copy.
  std::lock_guard lk(mutex_);
  last_ = std::move(pass);
  passed_ = true;
  return end;
}

ClipArchiver::Pass ClipArchiver::archive_pass() {
  const ArchiveSettings settings = load_archive_settings(data_dir_);
  Pass pass;
  if (settings.archiveDir.empty()) return pass;
  pass.configured = true;
  const fs::path root = utf8_to_path(settings.archiveDir);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    // left_waiting is set without asking the queue, and reachable stays false, which makes
    // run_pass answer Failed and back off.
    pass.error = kArchiveUnreachableMessage + (ec ? os_error_text(ec) : settings.archiveDir);
    pass.left_waiting = true;
    return pass;
  }
  pass.reachable = true;
  const std::string station = archive_station_folder(effective_station_name(load_station_settings(data_dir_)));
  ArchiveCopyPace pace;
  {
    std::lock_guard lk(mutex_);
    pace = pace_;
    // Reached only with the folder present: a retry asked for while it is away stays set until a
    // pass finds it again.
    if (retry_all_) {
      retry_all_ = false;
      auto db = db_.lock();
      (void)retry_archive_now(*db);  // at worst the clips wait out their pause
    }
  }
  for (;;) {
    // Looked at between clips only; a copy already under way runs to its end before the thread can
    // stop.
    if (loop_.stopping()) break;
    auto job = [&] {
      auto db = db_.lock();
      return next_archive_job(*db, wall_seconds());
    }();
    if (!job) {
      pass.error = job.error();
      break;
    }
    if (!*job) break;
    // The copy runs without the history lock: saves go on meanwhile.
    const ArchiveCopyResult copied =
        copy_into_archive(utf8_to_path((*job)->file_path), (*job)->sha256, root, station, (*job)->local_day, pace);
    auto db = db_.lock();
    // Archived and GiveUp go on to the next clip, and GiveUp leaves pass.error alone because only
    // that one clip is concerned. Retry stores the time of the next try, so the pause is counted
    // from the end of the failed copy.
    Status marked = success();
    switch (copied.outcome) {
      case ArchiveCopyResult::Outcome::Archived: marked = mark_archived(*db, (*job)->record_id, copied.text); break;
      case ArchiveCopyResult::Outcome::GiveUp:
        marked = mark_archive_given_up(*db, (*job)->record_id, copied.text);
        break;
      case ArchiveCopyResult::Outcome::Retry:
        marked =
            mark_archive_retry(*db, (*job)->record_id, copied.text, wall_seconds() + retry_pause((*job)->attempts));
        pass.error = copied.text;
        break;
    }
    if (!marked) pass.error = marked.error();
    // Called on the archiver thread with the history lock still held by `db`, and only once the
    // row is marked.
    if (marked && copied.outcome == ArchiveCopyResult::Outcome::Archived && archived_) archived_();
    // The archive refused this one (full, read-only): the rest wait too.
    if (copied.outcome == ArchiveCopyResult::Outcome::Retry || !marked) break;
  }
  {
    auto db = db_.lock();
    auto counts = archive_counts(*db);
    // A count that cannot be read is taken as clips left, so flush() does not report an empty
    // queue on a guess.
    pass.left_waiting = !counts || counts->waiting > 0;
  }
  // retention_due_ starts at the clock's zero, so the first pass to get here sweeps at once. The
  // next sweep is an hour after this one ends, also when the number of days is 0.
  if (std::chrono::steady_clock::now() >= retention_due_) {
    apply_retention(root, settings.archiveRetentionDays);
    retention_due_ = std::chrono::steady_clock::now() + kRetentionEvery;
  }
  return pass;
}

void ClipArchiver::apply_retention(const fs::path& root, std::int64_t days) {
  if (days <= 0) return;
  const auto cutoff = retention_cutoff_date(clock_.now(), days);
  if (!cutoff) return;
  auto old = [&] {
    auto db = db_.lock();
    return archived_before(*db, *cutoff);
  }();
  if (!old) return;
  for (const auto& [id, relative] : *old) {
    // The file goes first and the row is marked after: if removal fails, the row stays listed and
    // is tried again. symlink_status does not follow links, so a link standing in the copy's place
    // is not removed.
    const fs::path copy = archived_clip_path(root, relative);
    std::error_code ec;
    if (!copy.empty() && fs::is_regular_file(fs::symlink_status(copy, ec))) fs::remove(copy, ec);
    if (ec) continue;  // kept for the next round
    auto db = db_.lock();
    (void)mark_archive_pruned(*db, id);
  }
}

ArchiveStatus ClipArchiver::status() {
  ArchiveStatus s;
  {
    // The history lock is released before mutex_ is taken. archive_pass nests them the other way
    // round, so holding both here could deadlock.
    auto db = db_.lock();
    if (auto counts = archive_counts(*db)) {
      s.waiting = counts->waiting;
      s.archived = counts->archived;
      s.given_up = counts->given_up;
      s.error = counts->last_error;
    }
  }
  std::lock_guard lk(mutex_);
  s.configured = !load_archive_settings(data_dir_).archiveDir.empty();
  // Before the first pass has ended, reachable stays false and the error is the one stored in the
  // history; afterwards an error of the last pass takes its place.
  if (s.configured && passed_) {
    s.reachable = last_.reachable;
    if (!last_.error.empty()) s.error = last_.error;
  }
  if (!s.configured) s.error.clear();
  return s;
}

}  // namespace velkor
