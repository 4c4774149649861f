#pragma once
// One background thread that runs a pass of work again and again: at once
// when nudged, after a polling pause when the pass did its work, after a
// growing pause while passes keep failing, and not at all (until nudged)
// when there is nothing to do. Callers can wait for a pass that starts after
// their call (flush). The pass itself is the owner's: the clip archiver, the
// shared history's pusher, the clip time-stamper.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace velkor {

// Pauses that double after each failure in a row, from `first` up to
// `longest`.
struct Backoff {
  std::chrono::milliseconds first;
  std::chrono::milliseconds longest;
  // The pause after `failures` failures in a row (1 for the first).
  std::chrono::milliseconds after(std::int64_t failures) const;
};

class WorkerLoop {
 public:
  enum class PassEnd {
    Done,     // all work done: next pass after the polling pause
    Pending,  // worked, but some is left for later: as Done, and a flush says false
    Failed,   // could not work: next pass after the back-off pause
    Idle,     // nothing to work on: next pass only when nudged
    Blocked,  // cannot work until something changes: as Idle, and a flush says false
  };
  struct Timing {
    std::chrono::milliseconds poll;
    Backoff backoff;
  };

  // `on_thread_start` runs first on the new thread (e.g. to lower its
  // priority).
  WorkerLoop(std::function<PassEnd()> pass, Timing timing, std::function<void()> on_thread_start = {});
  // Stops and joins the thread.
  ~WorkerLoop();
  WorkerLoop(const WorkerLoop&) = delete;
  WorkerLoop& operator=(const WorkerLoop&) = delete;

  // Starts the thread; a second call does nothing.
  void start();
  // A pass now (or right after the one running), with the back-off started
  // over: something changed.
  void nudge();
  // Waits up to `limit` for a pass that starts after this call; true when
  // it ended Done or Idle. False at once when the thread is not running.
  bool flush(std::chrono::milliseconds limit);
  // Lets the running pass end, then joins the thread. The owner calls it
  // before tearing down what the pass uses.
  void stop();
  // For a long pass to leave early.
  bool stopping() const;

 private:
  void run();

  std::function<PassEnd()> pass_;
  Timing timing_;
  std::function<void()> on_thread_start_;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool nudged_ = false;
  std::uint64_t started_ = 0;
  std::uint64_t finished_ = 0;
  PassEnd last_ = PassEnd::Idle;
  std::int64_t failures_ = 0;
};

}  // namespace velkor
