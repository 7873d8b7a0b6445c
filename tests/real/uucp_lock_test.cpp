// The UUCP lock files, in a lock directory of the test's own.
#include "real/uucp_lock.h"

#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/temp_dir.h"

namespace zorvik {
namespace {

using testing::TempDir;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The pid of a process that has ended: nobody owns a lock with it.
pid_t dead_pid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

std::string ten_digits(pid_t pid) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%10d\n", static_cast<int>(pid));
  return buf;
}

TEST(UucpLock, NamesAsTheOtherSerialProgramsDo) {
  EXPECT_EQ(uucp_lock_name("/dev/ttyUSB0"), "LCK..ttyUSB0");
  EXPECT_EQ(uucp_lock_name("/dev/ttyS1"), "LCK..ttyS1");
  EXPECT_EQ(uucp_lock_name("/dev/pts/3"), "LCK..pts_3");
  EXPECT_EQ(uucp_lock_name("/dev/serial/by-id/usb-FTDI"), "LCK..serial_by-id_usb-FTDI");
}

TEST(UucpLock, TakenWithOurPidInTenDigitsAndRemovedWhenLetGo) {
  TempDir dir;
  const std::string lock_path = dir.path() + "LCK..ttyUSB0";
  std::unique_ptr<UucpLock> lock;
  ASSERT_EQ(UucpLock::take("/dev/ttyUSB0", lock, nullptr, dir.path()), UucpLock::Outcome::Taken);
  ASSERT_TRUE(lock);
  EXPECT_EQ(read_file(lock_path), ten_digits(getpid()));
  EXPECT_EQ(read_file(lock_path).size(), 11u);
  EXPECT_EQ(live_lock_owner(lock_path), getpid());

  // Taken again while held, even by this process: the line is open already.
  std::unique_ptr<UucpLock> second;
  pid_t holder = 0;
  EXPECT_EQ(UucpLock::take("/dev/ttyUSB0", second, &holder, dir.path()), UucpLock::Outcome::Held);
  EXPECT_FALSE(second);
  EXPECT_EQ(holder, getpid());
  EXPECT_EQ(read_file(lock_path), ten_digits(getpid()));  // the holder's lock is untouched

  lock.reset();
  EXPECT_EQ(access(lock_path.c_str(), F_OK), -1);
  // Nothing but the lock itself was ever left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

TEST(UucpLock, ALiveOwnersLockIsRespectedAndAStaleOneIsTakenOver) {
  TempDir dir;
  const std::string lock_path = dir.path() + "LCK..ttyACM0";
  struct Case {
    const char* what;
    std::string content;
    bool held;
  };
  const Case cases[] = {
      {"init's, in ten digits", ten_digits(1), true},
      {"a live pid without padding", "1\n", true},
      {"a live pid in the old binary form", std::string("\1\0\0\0", 4), true},
      {"a process that has ended", ten_digits(dead_pid()), false},
      {"no pid at all", "garbage\n", false},
      {"a negative pid", "    -5\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(lock_path, c.content);
    std::unique_ptr<UucpLock> lock;
    pid_t holder = 0;
    const auto outcome = UucpLock::take("/dev/ttyACM0", lock, &holder, dir.path());
    if (c.held) {
      EXPECT_EQ(outcome, UucpLock::Outcome::Held);
      EXPECT_EQ(holder, 1);
      EXPECT_EQ(read_file(lock_path), c.content);
    } else {
      EXPECT_EQ(outcome, UucpLock::Outcome::Taken);
      EXPECT_EQ(read_file(lock_path), ten_digits(getpid()));
    }
  }
}

TEST(UucpLock, AnotherProgramsLockIsNeverRemovedByUs) {
  TempDir dir;
  const std::string lock_path = dir.path() + "LCK..ttyS0";
  std::unique_ptr<UucpLock> lock;
  ASSERT_EQ(UucpLock::take("/dev/ttyS0", lock, nullptr, dir.path()), UucpLock::Outcome::Taken);
  // Someone removed ours as stale and took the line meanwhile.
  write_file(lock_path, ten_digits(1));
  lock.reset();
  EXPECT_EQ(read_file(lock_path), ten_digits(1));
}

TEST(UucpLock, WithoutAWritableLockDirectoryTheCallerDoesWithout) {
  std::unique_ptr<UucpLock> lock;
  EXPECT_EQ(UucpLock::take("/dev/ttyS0", lock, nullptr, "/nonexistent/lock"),
            UucpLock::Outcome::NoLockDir);
  EXPECT_FALSE(lock);
}

TEST(UucpLock, TheHolderOfAnFlockIsFound) {
  TempDir dir;
  const std::string path = dir.path() + "device";
  write_file(path, "x");
  const int mine = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(mine, 0);
  ASSERT_GE(other, 0);
  EXPECT_EQ(flock_holder(other), 0);
  ASSERT_EQ(flock(mine, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(flock_holder(other), getpid());
  close(mine);
  EXPECT_EQ(flock_holder(other), 0);
  close(other);
}

}  // namespace
}  // namespace zorvik
