#pragma once
// Runs the history's preparation (history_preparation.h) on a thread of its
// own, one short step at a time under the history lock, so that saves,
// searches and every other command go on meanwhile: a step of rows is sized
// to hold the lock about 30 ms, and the lock is left free at least as long
// between two steps.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velkor {

class LockedHistory;

struct PreparationProgress {
  bool preparing = false;
  int percent_done = 100;  // of the work this process found left at its start
};

class HistoryPreparer {
 public:
  explicit HistoryPreparer(LockedHistory& db);
  ~HistoryPreparer();
  HistoryPreparer(const HistoryPreparer&) = delete;
  HistoryPreparer& operator=(const HistoryPreparer&) = delete;

  // Starts the thread when something is left to prepare; until then nothing
  // is built (tests build AppState without it).
  void start();
  PreparationProgress progress();
  // Waits for the preparation to complete; false when time ran out.
  bool wait(std::chrono::milliseconds limit);

 private:
  void run();
  void record(double left);

  LockedHistory& db_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  double total_ = 0.0;  // the work left when this process began
  double left_ = 0.0;
};

}  // namespace velkor
