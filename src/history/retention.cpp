#include "history/retention.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include "base/utf8_path.h"
#include "history/locked_history.h"
#include "history/preparation/history_preparation.h"
#include "history/search/gram_blocks.h"
#include "history/search/order_index.h"
#include "history/search/time_blocks.h"
#include "history/sqlite_statement.h"
#include "history/stats/stats_counters.h"

namespace velkor {
namespace {

// How long one step of a cleanup holds the history, the pause between steps,
// and how many ids one of its reads spans.
constexpr std::chrono::milliseconds kCleanupStepTime{30};
constexpr std::chrono::milliseconds kCleanupPause{10};
constexpr std::int64_t kCleanupIdSpan = 4096;

struct CleanupStep {
  std::int64_t removed = 0;  // rows removed by this step
  std::int64_t next_id = 0;  // every row up to this id is looked at
  bool done = false;         // every row filed when the step began is
};

// Removes the file at the stored path, unchanged. Failures (already gone,
// in use, a folder, no rights) are never reported.
bool delete_clip_file(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = utf8_to_path(path);
  if (std::filesystem::is_directory(std::filesystem::symlink_status(p, ec))) return false;
  return std::filesystem::remove(p, ec) && !ec;
}

// DELETE FROM records, in one transaction with emptying the trigram index
// and the dashboard's counts at once: their triggers, which would otherwise
// take every row out of them one by one, then find nothing left to do.
Status delete_every_record(HistoryDb& db) {
  auto transaction = Transaction::begin(db, "BEGIN IMMEDIATE");
  if (!transaction) return transaction.failure();
  if (auto emptied = empty_order_index(db); !emptied) return emptied;
  if (auto emptied = empty_stats_counters(db); !emptied) return emptied;
  // The blocks' times and pieces would stay as bounds of ids that no longer
  // exist; the preparation below makes them anew, empty.
  if (auto dropped = drop_time_blocks(db); !dropped) return dropped;
  if (auto dropped = drop_gram_blocks(db); !dropped) return dropped;
  // Pieces still being built from the rows are made anew on the empty table.
  if (auto dropped = abandon_history_preparation(db); !dropped) return dropped;
  if (auto done = exec(db, "DELETE FROM records"); !done) return done;
  if (auto prepared = complete_history_preparation(db); !prepared) return prepared;
  return transaction->commit();
}

// Removes the rows older than `cutoff` (a local date, retention_cutoff_date)
// with ids after `after_id`, each with its clip file, until `deadline`.
Result<CleanupStep> cleanup_old_step(HistoryDb& db, const std::string& cutoff, std::int64_t after_id,
                                     std::chrono::steady_clock::time_point deadline) {
  auto last = query_single_int(db, "SELECT coalesce(max(id), 0) FROM records");
  if (!last) return last.failure();
  // Rows by id in spans, so that a read never walks far past the old rows to
  // find the few that are left.
  auto old_rows = Statement::prepare(db,
                                     "SELECT id, file_path FROM records WHERE id > ?2 AND id <= ?3 "
                                     "AND date(started_at) < date(?1) ORDER BY id");
  if (!old_rows) return old_rows.failure();
  // Each delete commits on its own, right after its clip file went: should a
  // later one fail, every row removed so far had lost its file, and no row
  // whose file is gone is rolled back into the history.
  auto del = Statement::prepare(db, "DELETE FROM records WHERE id = ?1");
  if (!del) return del.failure();

  // A step always gets somewhere, however late it began.
  bool progressed = false;
  const auto past_deadline = [&] { return progressed && std::chrono::steady_clock::now() >= deadline; };
  CleanupStep step{0, after_id, false};
  while (step.next_id < *last) {
    if (past_deadline()) return step;
    const std::int64_t span_end = std::min(*last, step.next_id + kCleanupIdSpan);
    std::vector<std::pair<std::int64_t, std::string>> found;
    if (auto b = old_rows->bind(cutoff, step.next_id, span_end); !b) return b.failure();
    Status read = each_row(*old_rows, [&]() -> Status {
      auto row = old_rows->columns<std::int64_t, std::string>();
      if (!row) return row.failure();
      found.emplace_back(std::get<0>(*row), std::move(std::get<1>(*row)));
      return success();
    });
    if (auto again = old_rows->reset(); !again) return again.failure();
    if (!read) return read.failure();
    for (const auto& [id, path] : found) {
      if (past_deadline()) return step;
      delete_clip_file(path);
      if (auto b = del->bind(id); !b) return b.failure();
      if (auto done = del->exec(); !done) return done.failure();
      if (auto again = del->reset(); !again) return again.failure();
      ++step.removed;
      step.next_id = id;
      progressed = true;
    }
    step.next_id = span_end;
    progressed = true;
  }
  step.done = true;
  return step;
}

}  // namespace

std::optional<std::string> retention_cutoff_date(TimePoint now, std::int64_t days) {
  using namespace std::chrono;
  const std::int64_t now_s = duration_cast<seconds>(now.time_since_epoch()).count();
  // Keep the subtraction and the later conversion to nanoseconds in range.
  const std::int64_t min_s = duration_cast<seconds>(TimePoint::min().time_since_epoch()).count() + 1;
  if (days > (now_s - min_s) / 86'400) return std::nullopt;
  const TimePoint cutoff = now - seconds(days * 86'400);
  const auto local = to_local_time(cutoff);
  if (!local || local->fields.tm_year + 1900 < 0) return std::nullopt;
  return format_local(*local, "%Y-%m-%d");
}

Result<std::int64_t> cleanup_old(LockedHistory& history, TimePoint now, std::int64_t retention_days) {
  if (retention_days <= 0) return std::int64_t{0};
  const auto cutoff = retention_cutoff_date(now, retention_days);
  if (!cutoff) return std::int64_t{0};
  std::int64_t removed = 0;
  std::int64_t after_id = 0;
  for (;;) {
    Result<CleanupStep> step = [&] {
      auto db = history.lock();
      return cleanup_old_step(*db, *cutoff, after_id, std::chrono::steady_clock::now() + kCleanupStepTime);
    }();
    if (!step) return step.failure();
    removed += step->removed;
    if (step->done) return removed;
    after_id = step->next_id;
    // A pause without the lock: the station's saves and searches, waiting
    // for it, take it meanwhile.
    std::this_thread::sleep_for(kCleanupPause);
  }
}

Result<bool> remove_clip(HistoryDb& db, std::int64_t id, const std::string& file_path) {
  delete_clip_file(file_path);
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(utf8_to_path(file_path), ec))) return false;
  if (auto done = exec(db, "DELETE FROM records WHERE id = ?1", id); !done) return done.failure();
  return true;
}

Result<std::int64_t> clear_history(HistoryDb& db) {
  auto count = query_single_int(db, "SELECT COUNT(*) FROM records");
  if (!count) return count.failure();
  if (auto done = delete_every_record(db); !done) return done.failure();
  return *count;
}

Result<std::pair<std::int64_t, std::int64_t>> clear_history_and_files(HistoryDb& db) {
  std::vector<std::string> paths;
  {
    auto st = Statement::prepare(db, "SELECT file_path FROM records");
    if (!st) return st.failure();
    Status read = each_row(*st, [&]() -> Status {
      auto path = st->column_text(0);
      if (!path) return path.failure();
      paths.push_back(std::move(*path));
      return success();
    });
    if (!read) return read.failure();
  }
  std::int64_t deleted = 0;
  for (const auto& path : paths) {
    if (delete_clip_file(path)) ++deleted;
  }
  if (auto done = delete_every_record(db); !done) return done.failure();
  return std::pair<std::int64_t, std::int64_t>{static_cast<std::int64_t>(paths.size()), deleted};
}

}  // namespace velkor
