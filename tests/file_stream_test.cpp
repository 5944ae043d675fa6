// FileStream moves: the descriptor goes with the move, is closed once, and
// an assignment closes what the target held.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/stream.h"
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

}  // namespace
}  // namespace pressor
