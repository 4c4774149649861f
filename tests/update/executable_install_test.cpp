/*
 * Installs a program over an old one with write_file_atomically, once in a writable folder and
 * once in a folder that refuses writes. Each test works in a folder named after itself, and a
 * count of one entry there afterwards shows that no temporary file stayed beside the program. The
 * refused install runs in a forked child that sends its result through a pipe, so the parent keeps
 * its own user and makes all the assertions.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "update_test_support.h"

namespace velkor::update {
namespace {

namespace fs = std::filesystem;

class ExecutableInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::TestWorld::get().scratch() /
           ("replace-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
    executable_ = dir_ / "velkor";
    test::write_file(executable_, "old program");
    // The old file has no execute bits, so those found after the install cannot have been taken
    // over from it.
    fs::permissions(executable_, fs::perms::owner_read | fs::perms::owner_write);
  }
  // Gives back the write permission that the refusal test removes; without it the folder's
  // contents could not be deleted later.
  void TearDown() override { fs::permissions(dir_, fs::perms::owner_all); }

  std::size_t files_in_folder() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
  fs::path executable_;
};

TEST_F(ExecutableInstallTest, ReplacesTheFileWithAnExecutableOne) {
  const std::string program = "#!/bin/sh\nexit 0\n";
  const Status replaced = write_file_atomically(executable_, program, FileKind::Program);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(test::read_file(executable_), program);
  const auto perms = fs::status(executable_).permissions();
  for (const auto bit : {fs::perms::owner_exec, fs::perms::group_exec, fs::perms::others_exec})
    EXPECT_NE(perms & bit, fs::perms::none);
  EXPECT_EQ(files_in_folder(), 1u);
}

// The folder of the executable cannot be written: the install fails with the
// system's text and the old file stays. Root may write anywhere, so the install
// then runs in a child that has given up root.
TEST_F(ExecutableInstallTest, FailsWithTheSystemsTextWhenTheFolderIsNotWritable) {
  // Reading and searching stay allowed for everyone, so the child can still reach the old file and
  // only creating or renaming entries is refused.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    // The group is given up before the user, because after setuid the process no longer has the
    // right to change its group.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const Status replaced = write_file_atomically(executable_, "new program", FileKind::Program);
    const std::string answer = replaced ? "installed" : replaced.error();
    // The child leaves through _exit, so it never runs the rest of the test program or flushes
    // output buffers copied from the parent.
    if (::write(channel[1], answer.data(), answer.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string answer;
  char buffer[256];
  // The read ends with 0 once every write end is closed. That is why the parent closed its own
  // copy first; otherwise this loop would wait forever.
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked before the answer: status 2 means root could not be given up and 3 that the pipe write
  // failed, and in both cases the answer says nothing about the install.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  EXPECT_EQ(answer, "Permission denied (os error 13)");
  EXPECT_EQ(test::read_file(executable_), "old program");
  EXPECT_EQ(files_in_folder(), 1u);
}

}  // namespace
}  // namespace velkor::update
