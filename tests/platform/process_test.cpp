// The process's own facts: its umask, read without changing it while other
// threads create files, and the path of its own program file.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace pressor::test {
namespace {

namespace fs = std::filesystem;

// Learning the umask must not change it, even for a moment: other threads
// create files meanwhile.
TEST(ProcessUmask, IsReadWithoutChangingIt) {
  const mode_t before = ::umask(027);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i)
        if (ProcessUmask() != 027) ++wrong;
    });
  for (std::thread& t : threads) t.join();
  const mode_t after = ::umask(before);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(after, 027u);
}

TEST(OwnExecutable, IsTheRunningProgram) {
  const std::string path = OwnExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

}  // namespace
}  // namespace pressor::test
