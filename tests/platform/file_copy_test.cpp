// Copying between host files (FileStream::CopyFrom), in blocks: the bytes
// and positions it leaves, and a short source or a full device reported as
// a read or a write error with what was written before it kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <typeinfo>

#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "support/coding.h"
#include "support/temp_dir.h"

namespace pressor::test {
namespace {

namespace fs = std::filesystem;

// Stored data between two host files: the bytes land behind what the
// destination holds, both positions move on, and a short source or a full
// device fails as a read or a write. The copy goes in blocks; the sizes here
// cross several of them.
TEST(FaultCopy, CopiesBetweenFilesAndReportsWhatFails) {
  TempDir dir;
  const Bytes data = RandomBytes(1300001, 4);
  WriteBytes(dir / "in", data);
  struct Case {
    const char* label;
    int64_t skip;  // source bytes passed over before the copy
    int64_t count;
    const char* dest;
    const std::type_info* raised;
  };
  const Case cases[] = {
      {"whole file", 0, 1300001, "out", nullptr},
      {"from the middle", 1000, 1250000, "out", nullptr},
      {"one byte", 77, 1, "out", nullptr},
      {"source too short", 1000, 1300001, "out", &typeid(EReadError)},
      {"source short by a block and more", 1000, 1900000, "out", &typeid(EReadError)},
      {"full device", 0, 300000, "/dev/full", &typeid(EWriteError)},
  };
  for (const Case& t : cases) {
    const bool device = t.dest[0] == '/';
    if (device && !fs::exists(t.dest)) continue;
    const std::string destPath = device ? std::string(t.dest) : (dir / t.dest).string();
    const int64_t prefix = device ? 0 : 2;
    FileStream source((dir / "in").string(), FileStream::Mode::kRead);
    const std::type_info* raised = nullptr;
    {
      FileStream dest(destPath, FileStream::Mode::kCreate);
      dest.Write("ab", static_cast<size_t>(prefix));
      source.SkipForward(t.skip);
      try {
        dest.CopyFrom(source, t.count);
        EXPECT_EQ(source.Position(), t.skip + t.count) << t.label;
        EXPECT_EQ(dest.Position(), prefix + t.count) << t.label;
      } catch (const Exception& e) {
        raised = &typeid(e);
      }
    }
    if (t.raised) {
      ASSERT_NE(raised, nullptr) << t.label << ": the failure was lost";
      EXPECT_EQ(*raised, *t.raised) << t.label;
    } else {
      EXPECT_EQ(raised, nullptr) << t.label;
    }
    if (device) continue;
    Bytes expect{'a', 'b'};
    const int64_t end = std::min<int64_t>(t.skip + t.count, static_cast<int64_t>(data.size()));
    expect.insert(expect.end(), data.begin() + t.skip, data.begin() + end);
    Bytes got = ReadBytes(dir / "out");
    if (t.raised) {  // what was written before the failure, nothing else
      ASSERT_LE(got.size(), expect.size()) << t.label;
      expect.resize(got.size());
    }
    EXPECT_EQ(got, expect) << t.label;
  }
}

}  // namespace
}  // namespace pressor::test
