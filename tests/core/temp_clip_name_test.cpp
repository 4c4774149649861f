// A clip's temporary file is the saving process's own: two processes (two
// data homes on one PC) saving one order number in the same millisecond
// both file their clips, and a name another program holds is left alone.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/clock.h"
#include "test_station.h"

namespace velkor::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kSavesEach = 20;

// Run in a child process: saves `kSavesEach` clips of one order number on
// the fixed clock once `go` is readable; exits with the number that failed.
[[noreturn]] void save_in_child(int go) {
  int failed = kSavesEach;
  {
    TestStation station("child", "");
    char byte = 0;
    if (::read(go, &byte, 1) == 1) {
      failed = 0;
      for (int i = 0; i < kSavesEach; ++i) {
        const auto reply = station.call("save_recording", {{"orderNo", "SO-SAME"},
                                                           {"bytes", {0, 0, 0, 24, 1, 2, 3, i}},
                                                           {"ext", "webm"},
                                                           {"durationSec", 7},
                                                           {"scanMethod", "scanner"},
                                                           {"operator", ""}});
        if (!reply.ok()) ++failed;
      }
    }
  }
  ::_exit(failed);
}

TEST(TempClipNameTest, TwoProcessesSavingOneOrderInOneMillisecondBothFileTheirClips) {
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t children[2];
  for (pid_t& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) save_in_child(go[0]);
  }
  // Both start at once.
  ASSERT_EQ(::write(go[1], "xx", 2), 2);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "saves that failed in one process";
  }
  ::close(go[0]);
  ::close(go[1]);
}

TEST(TempClipNameTest, ANameAnotherProgramHoldsIsLeftAloneAndTheNextOneTaken) {
  TestStation station("A", "");
  const auto millis = unix_millis(station.clock.now());
  const fs::path held = fs::temp_directory_path() / ("velkor_SO-HELD_" + std::to_string(millis) + ".mp4");
  write_file(held, "another program's");
  const auto saved = station.save("SO-HELD");
  ASSERT_TRUE(saved.contains("file_path")) << saved;
  EXPECT_EQ(read_file(held), "another program's");
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / ("velkor_SO-HELD_" + std::to_string(millis + 1) + ".mp4")));
  fs::remove(held);
}

}  // namespace
}  // namespace velkor::testing
