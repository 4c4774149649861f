/*
 * Drives the stepwise build from a worker thread, timing each step to choose the next one's row
 * count and pause. The worker publishes the work left in left_, which progress() and wait() read
 * under mutex_ alone, so neither waits for the history lock. The worker takes mutex_ while it
 * holds the history lock, so code holding mutex_ must not ask for that lock.
 */
#include "history/preparation/history_preparer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "history/locked_history.h"
#include "history/preparation/history_preparation.h"

namespace velkor {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// Rows per step start small and follow the time a step took.
constexpr std::int64_t kFirstStepRows = 2000;
constexpr std::int64_t kFewestStepRows = 200;
constexpr std::int64_t kMostStepRows = 100000;
constexpr double kStepMs = 30.0;
// After a failed step (another process held the file past its busy time,
// a full disk), the next try.
constexpr std::chrono::seconds kRetryAfterFailure{2};

}  // namespace

HistoryPreparer::HistoryPreparer(LockedHistory& db) : db_(db) {
  auto guard = db_.lock();
  auto left = history_preparation_left(*guard);
  total_ = left ? *left : 0.0;
  left_ = total_;
}

HistoryPreparer::~HistoryPreparer() {
  {
    std::lock_guard lk(mutex_);
    // Set under mutex_, so the worker cannot miss it between testing the flag and going to sleep.
    // The mutex is released before the join because a running step still needs it in record().
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void HistoryPreparer::start() {
  std::lock_guard lk(mutex_);
  if (left_ > 0.0 && !thread_.joinable()) thread_ = std::thread([this] { run(); });
}

PreparationProgress HistoryPreparer::progress() {
  std::lock_guard lk(mutex_);
  if (left_ <= 0.0 || total_ <= 0.0) return PreparationProgress{};
  // Stays at 99 percent or less while work remains: 2 left of 8 gives 75.
  const double share = std::clamp(1.0 - left_ / total_, 0.0, 0.99);
  return PreparationProgress{true, static_cast<int>(std::floor(share * 100.0))};
}

bool HistoryPreparer::wait(std::chrono::milliseconds limit) {
  std::unique_lock lk(mutex_);
  return changed_.wait_for(lk, limit, [this] { return left_ <= 0.0; });
}

void HistoryPreparer::record(double left) {
  {
    std::lock_guard lk(mutex_);
    left_ = left;
  }
  changed_.notify_all();
}

void HistoryPreparer::run() {
  std::int64_t rows = kFirstStepRows;
  for (;;) {
    const auto began = Clock::now();
    bool complete = false;
    bool failed = false;
    {
      auto guard = db_.lock();
      auto step = prepare_history_step(*guard, rows);
      failed = !step;
      complete = step && *step;
      auto left = history_preparation_left(*guard);
      if (complete) record(0.0);
      else if (left) record(*left);
    }
    if (complete) return;
    // Includes the wait for the history lock; the floor of 1 ms keeps the division below from
    // running away.
    const double took = std::max(Ms(Clock::now() - began).count(), 1.0);
    // A step that made an index says nothing of the rows per millisecond.
    if (!failed && took < 4 * kStepMs) {
      // Aims at 30 ms a step: 2000 rows in 10 ms become 6000, in 60 ms 1000.
      rows = std::clamp(static_cast<std::int64_t>(static_cast<double>(rows) * kStepMs / took), kFewestStepRows,
                        kMostStepRows);
    }
    const auto pause = failed ? std::chrono::duration_cast<Clock::duration>(kRetryAfterFailure)
                              : std::chrono::duration_cast<Clock::duration>(Ms(std::max(took, kStepMs)));
    std::unique_lock lk(mutex_);
    if (changed_.wait_for(lk, pause, [this] { return stopping_; })) return;
  }
}

}  // namespace velkor
