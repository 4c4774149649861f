#include "platform/thread_priority.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace velkor {

void lower_this_thread_priority() {
#ifdef _WIN32
  // Low CPU, disk and memory priority for this thread alike.
  SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
#else
  const auto tid = static_cast<int>(syscall(SYS_gettid));
#ifdef SCHED_IDLE
  // Runs only on a core nothing else wants.
  sched_param none{};
  if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) != 0) {
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
  }
#else
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
#endif
#ifdef SYS_ioprio_set
  // The idle I/O class: the disk serves this thread when nobody else asks.
  constexpr int kWhoProcess = 1;
  constexpr int kClassIdle = 3;
  constexpr int kClassShift = 13;
  (void)syscall(SYS_ioprio_set, kWhoProcess, tid, kClassIdle << kClassShift);
#endif
#endif
}

void lower_this_process_priority() {
#ifdef _WIN32
  SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);
#else
  // Below the app, yet enough for its answers: at 10, beside a recording on
  // two cores, one search in twenty took over 60 ms; at 5, 27 ms, and the
  // recording kept its 30 frames a second either way.
  constexpr int kNiceness = 5;
  (void)setpriority(PRIO_PROCESS, 0, kNiceness);
#ifdef SYS_ioprio_set
  // The best-effort class's lowest level: served after the app's reads
  // and writes, but not starved like the idle class.
  constexpr int kWhoProcess = 1;
  constexpr int kClassBestEffort = 2;
  constexpr int kLowestLevel = 7;
  constexpr int kClassShift = 13;
  (void)syscall(SYS_ioprio_set, kWhoProcess, 0, (kClassBestEffort << kClassShift) | kLowestLevel);
#endif
#endif
}

}  // namespace velkor
