// FileStream: moves (the descriptor goes with the move, is closed once, and
// an assignment closes what the target held), the check that tells a file
// changed while it was read, and the open that refuses all but regular files
// without waiting on a FIFO.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "support/temp_dir.h"

namespace pressor {
namespace {

std::string ReadAll(Stream& stream) {
  std::string text(static_cast<size_t>(stream.Size() - stream.Position()), '\0');
  stream.ReadExact(text.data(), text.size());
  return text;
}

TEST(FileStream, MovesItsDescriptorAndPosition) {
  test::TempDir dir;
  test::WriteFile(dir / "a.txt", "abcdef");
  FileStream first((dir / "a.txt").string(), FileStream::Mode::kRead);
  char c = 0;
  first.ReadExact(&c, 1);
  FileStream second = std::move(first);
  EXPECT_EQ(first.Descriptor(), -1);
  EXPECT_EQ(second.Path(), (dir / "a.txt").string());
  EXPECT_EQ(second.Position(), 1);
  EXPECT_EQ(ReadAll(second), "bcdef");
}

TEST(FileStream, AssignmentClosesWhatTheTargetHeld) {
  test::TempDir dir;
  test::WriteFile(dir / "a.txt", "first");
  test::WriteFile(dir / "b.txt", "second");
  FileStream target((dir / "a.txt").string(), FileStream::Mode::kReadExclusive);
  target = FileStream((dir / "b.txt").string(), FileStream::Mode::kRead);
  EXPECT_EQ(ReadAll(target), "second");
  // The lock on a.txt went with its descriptor.
  FileStream again((dir / "a.txt").string(), FileStream::Mode::kReadExclusive);
  EXPECT_EQ(ReadAll(again), "first");
}

namespace fs = std::filesystem;

// Times set far back, so that any later write shows in the modification
// time, however coarse the file system's clock.
constexpr time_t kLongAgo = 946684800;  // 2000-01-01

void SetTimes(const fs::path& path, time_t seconds, long nanoseconds = 0) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct timespec ChangeTime(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_ctim;
}

// Waits until the clock that stamps change times has moved past the file's,
// touching a probe file beside it; so a change made next shows in ctime.
void WaitPastChangeTime(const fs::path& path) {
  const struct timespec before = ChangeTime(path);
  const fs::path probe = path.string() + ".probe";
  test::WriteFile(probe, "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    ASSERT_EQ(::utimensat(AT_FDCWD, probe.c_str(), nullptr, 0), 0);
    const struct timespec now = ChangeTime(probe);
    if (now.tv_sec != before.tv_sec || now.tv_nsec != before.tv_nsec) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the change-time clock stands still";
  }
  fs::remove(probe);
}

// Writes text at offset through a descriptor of its own, as dd conv=notrunc.
void WriteInPlace(const fs::path& path, const std::string& text, off_t offset) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, text.data(), text.size(), offset), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

struct ChangeCase {
  const char* label;
  std::function<void(const fs::path&)> change;
  bool changed;
};

class FileStreamChange : public ::testing::TestWithParam<ChangeCase> {};

// The file is opened and read whole, then changed (or not) from outside.
TEST_P(FileStreamChange, IsToldByTheDescriptor) {
  const ChangeCase& p = GetParam();
  test::TempDir dir;
  const fs::path file = dir / "f.txt";
  test::WriteFile(file, std::string(10000, 'a'));
  SetTimes(file, kLongAgo);
  FileStream stream(file.string(), FileStream::Mode::kReadRegular);
  EXPECT_EQ(ReadAll(stream), std::string(10000, 'a'));
  p.change(file);
  EXPECT_EQ(stream.ChangedSinceOpened(), p.changed);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FileStreamChange,
    ::testing::Values(
        ChangeCase{"NothingDone", [](const fs::path&) {}, false},
        ChangeCase{"ReadByAnother",
                   [](const fs::path& f) { EXPECT_EQ(test::ReadFile(f).size(), 10000u); }, false},
        ChangeCase{"RewrittenInPlaceAtTheSameSize",
                   [](const fs::path& f) { WriteInPlace(f, "torn", 5000); }, true},
        ChangeCase{"Grew", [](const fs::path& f) { WriteInPlace(f, "more", 10000); }, true},
        ChangeCase{"Shrank", [](const fs::path& f) { ASSERT_EQ(::truncate(f.c_str(), 10), 0); },
                   true},
        ChangeCase{"TimesMoved", [](const fs::path& f) { SetTimes(f, kLongAgo + 1); }, true},
        ChangeCase{"TimesMovedOneNanosecond", [](const fs::path& f) { SetTimes(f, kLongAgo, 1); },
                   true},
        // Rewritten and given its old time back: only the change time tells.
        ChangeCase{"RewrittenWithItsTimeSetBack",
                   [](const fs::path& f) {
                     WaitPastChangeTime(f);
                     WriteInPlace(f, "torn", 0);
                     SetTimes(f, kLongAgo);
                   },
                   true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FileStream, OnlyAFileOpenedForReadingTellsOfChanges) {
  test::TempDir dir;
  const fs::path file = dir / "f.txt";
  test::WriteFile(file, "abc");
  FileStream written((dir / "new.txt").string(), FileStream::Mode::kCreate);
  written.Write("xyz", 3);
  EXPECT_FALSE(written.ChangedSinceOpened());
  FileStream reader(file.string(), FileStream::Mode::kRead);
  FileStream moved = std::move(reader);
  WriteInPlace(file, "abcd", 0);
  EXPECT_TRUE(moved.ChangedSinceOpened());
  EXPECT_FALSE(reader.ChangedSinceOpened());  // NOLINT: moved from, holds nothing
  MemoryStream memory;
  EXPECT_FALSE(memory.ChangedSinceOpened());
}

// A FIFO without a writer would hold a blocking open forever; kReadRegular
// refuses it, and devices, at once.
TEST(FileStream, ReadRegularRefusesAllButRegularFilesWithoutWaiting) {
  test::TempDir dir;
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo.string(), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    try {
      FileStream stream(path, FileStream::Mode::kReadRegular);
      FAIL() << "opened";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), "Cannot open file \"" + path + "\": not a regular file");
    }
  }
  test::WriteFile(dir / "f.txt", "abc");
  FileStream regular((dir / "f.txt").string(), FileStream::Mode::kReadRegular);
  EXPECT_EQ(ReadAll(regular), "abc");
}

}  // namespace
}  // namespace pressor
