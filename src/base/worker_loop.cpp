/*
 * Runs the owner's pass on one thread and picks each pause from how the pass ended. The flags and
 * counters are guarded by mutex_, and one condition variable serves both sides: it wakes the
 * thread for a nudge or a stop, and flush() callers when a pass ends. The pass itself runs
 * unlocked, so it can call stopping() and others can nudge meanwhile.
 */
#include "base/worker_loop.h"

#include <algorithm>
#include <utility>

namespace velkor {

std::chrono::milliseconds Backoff::after(std::int64_t failures) const {
  std::chrono::milliseconds pause = first;
  // Doubling ends once the limit is reached, so a long run of failures cannot overflow. With 2 s
  // and 300 s, the third failure gives 8 s and the ninth 512 s, cut to 300 s.
  for (std::int64_t i = 1; i < failures && pause < longest; ++i) pause *= 2;
  return std::min(pause, longest);
}

WorkerLoop::WorkerLoop(std::function<PassEnd()> pass, Timing timing, std::function<void()> on_thread_start)
    : pass_(std::move(pass)), timing_(timing), on_thread_start_(std::move(on_thread_start)) {}

WorkerLoop::~WorkerLoop() { stop(); }

void WorkerLoop::start() {
  std::lock_guard lk(mutex_);
  if (thread_.joinable() || stopping_) return;
  thread_ = std::thread([this] {
    if (on_thread_start_) on_thread_start_();
    run();
  });
}

void WorkerLoop::stop() {
  {
    std::lock_guard lk(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // A thread cannot join itself, so a stop() from inside the pass only sets the flag.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool WorkerLoop::stopping() const {
  std::lock_guard lk(mutex_);
  return stopping_;
}

void WorkerLoop::nudge() {
  {
    std::lock_guard lk(mutex_);
    nudged_ = true;
    failures_ = 0;
  }
  changed_.notify_all();
}

bool WorkerLoop::flush(std::chrono::milliseconds limit) {
  std::unique_lock lk(mutex_);
  if (!thread_.joinable() || stopping_) return false;
  // A pass already running may have missed the caller's change: while pass 5 runs, this waits for
  // pass 6.
  const std::uint64_t wanted = started_ + 1;
  nudged_ = true;
  changed_.notify_all();
  if (!changed_.wait_for(lk, limit, [&] { return finished_ >= wanted || stopping_; })) return false;
  return finished_ >= wanted && (last_ == PassEnd::Done || last_ == PassEnd::Idle);
}

void WorkerLoop::run() {
  std::unique_lock lk(mutex_);
  while (!stopping_) {
    ++started_;
    // Cleared before the pass, so a nudge that arrives during it survives and starts another
    // without a pause.
    nudged_ = false;
    lk.unlock();
    const PassEnd end = pass_();
    lk.lock();
    last_ = end;
    failures_ = end == PassEnd::Failed ? failures_ + 1 : 0;
    finished_ = started_;
    changed_.notify_all();
    if (stopping_ || nudged_) continue;
    const auto woken = [&] { return stopping_ || nudged_; };
    switch (end) {
      case PassEnd::Idle:
      case PassEnd::Blocked: changed_.wait(lk, woken); break;
      case PassEnd::Failed: changed_.wait_for(lk, timing_.backoff.after(failures_), woken); break;
      case PassEnd::Done:
      case PassEnd::Pending: changed_.wait_for(lk, timing_.poll, woken); break;
    }
  }
}

}  // namespace velkor
