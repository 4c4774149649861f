#pragma once
// The requests to end the process that a station gets from outside: a
// logout or a shutdown (SIGTERM), Ctrl+C in a terminal (SIGINT), the
// terminal closed (SIGHUP). Each is turned into a call on the event loop,
// so the application can end the way closing its window does instead of
// dying in the middle of a recording.
#include <functional>
#include <memory>

class QSocketNotifier;

namespace velkor {

class TerminationSignals {
 public:
  // `on_request` runs on the thread of the event loop, once per signal
  // received, with the signal's number. After the first, the signals get
  // their default action back: a second request ends the process at once.
  explicit TerminationSignals(std::function<void(int)> on_request);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  std::function<void(int)> on_request_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace velkor
