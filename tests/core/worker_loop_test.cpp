// The background loop under the clip archiver and the shared history's
// pusher: when passes run, what a flush answers, and that it stops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "base/worker_loop.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using PassEnd = WorkerLoop::PassEnd;

TEST(Backoff, DoublesUpToTheLongestPause) {
  const Backoff backoff{2s, 300s};
  // The pause is 2 s doubled once for each failure after the first: the 8th gives 2 * 128 = 256 s,
  // and the 9th would give 512 s and is cut to 300 s. The count of 1000 shows that the limit also
  // holds where plain doubling would overflow.
  const std::pair<std::int64_t, std::chrono::milliseconds> cases[] = {{1, 2s},   {2, 4s},   {3, 8s},
                                                                      {8, 256s}, {9, 300s}, {1000, 300s}};
  for (const auto& [failures, pause] : cases) EXPECT_EQ(backoff.after(failures), pause) << failures;
}

TEST(WorkerLoop, FlushWaitsForAPassThatStartsAfterIt) {
  std::atomic<int> passes{0};
  std::atomic<PassEnd> end{PassEnd::Done};
  // With every pause an hour long, a new pass within the 20 s below has to come from the flush and
  // not from a pause running out, even after a failed or blocked pass.
  WorkerLoop loop(
      [&] {
        ++passes;
        return end.load();
      },
      {1h, {1h, 1h}});
  EXPECT_FALSE(loop.flush(100ms)) << "no thread yet";
  loop.start();
  const struct {
    PassEnd end;
    bool flushed;
  } cases[] = {{PassEnd::Done, true},
               {PassEnd::Idle, true},
               {PassEnd::Pending, false},
               {PassEnd::Failed, false},
               {PassEnd::Blocked, false}};
  for (const auto& c : cases) {
    // Stored before the flush, so that the pass it waits for returns this case's value.
    end = c.end;
    const int before = passes;
    EXPECT_EQ(loop.flush(20s), c.flushed) << static_cast<int>(c.end);
    EXPECT_GT(passes, before);
  }
}

TEST(WorkerLoop, IdleWaitsForANudgeAndFailuresBackOff) {
  std::atomic<int> passes{0};
  std::atomic<PassEnd> end{PassEnd::Idle};
  WorkerLoop loop(
      [&] {
        ++passes;
        return end.load();
      },
      {1ms, {50ms, 10s}});
  loop.start();
  ASSERT_TRUE(loop.flush(20s));
  const int idle = passes;
  // Far longer than the 1 ms and 50 ms set above, so a loop that used either pause while idle
  // would add passes here.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(passes, idle) << "an idle loop ran without a nudge";
  loop.nudge();
  ASSERT_TRUE(loop.flush(20s));
  EXPECT_GE(passes, idle + 1);

  // Failing passes pause 50, 100, 200 ms…: in 320 ms at most four of them.
  end = PassEnd::Failed;
  loop.nudge();
  const int before = passes;
  std::this_thread::sleep_for(320ms);
  // Passes fall at about 0, 50 and 150 ms, and the next at 350 ms is too late to count. A fixed
  // pause of 50 ms would give about seven.
  EXPECT_LE(passes - before, 4);
  EXPECT_GE(passes - before, 1);
}

TEST(WorkerLoop, StopEndsALongPassThatWatchesForIt) {
  std::atomic<bool> in_pass{false};
  // Declared before it is built because the pass reads `loop` by reference. start() follows the
  // assignment, so the pass never meets a null pointer.
  std::unique_ptr<WorkerLoop> loop;
  loop = std::make_unique<WorkerLoop>(
      [&]() -> PassEnd {
        in_pass = true;
        while (!loop->stopping()) std::this_thread::sleep_for(1ms);
        return PassEnd::Done;
      },
      WorkerLoop::Timing{1h, {1h, 1h}});
  loop->start();
  while (!in_pass) std::this_thread::sleep_for(1ms);
  const auto began = std::chrono::steady_clock::now();
  loop->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_FALSE(loop->flush(100ms));
}

}  // namespace
}  // namespace velkor
