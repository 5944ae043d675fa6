// Walking entry headers one at a time (ArchiveWalker) beside the callback
// walk: the same entries, offsets and trailing bytes over archives whose
// headers fall anywhere in the walk's buffer, whatever the caller does with
// the stream between two entries; and the resumed walk asks the component
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pressor/archive/archive_walk.h>
#include <pressor/archive/exceptions.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/stream.h>
#include "support/archive_builder.h"
#include "support/faulty_stream.h"

namespace pressor::test {
namespace {

// What a walk saw of one entry.
struct Seen {
  std::string name;
  int64_t dataOffset;
  int32_t size;
  uint32_t checksum;
  bool operator==(const Seen&) const = default;
};

// Names of 1 to 200 bytes, so that headers cut the walk's buffer at every
// place; data of a few bytes, now and then of 100,000 or 200,000 (headers far
// apart, where the buffer shrinks again).
Bytes ManyEntries(size_t count) {
  ArchiveBuilder b("NON");
  for (size_t i = 0; i < count; ++i) {
    const size_t dataSize = i % 97 == 5 ? 100000 * (1 + i % 2) : i % 13;
    b.Add({std::string(1 + (i * 37) % 200, static_cast<char>('a' + i % 26)) + std::to_string(i),
           Bytes(dataSize, static_cast<uint8_t>(i))});
  }
  return b.Build();
}

Bytes OneEntry() {
  ArchiveBuilder b;
  b.Add({"a.txt", Bytes(3, 'a')});
  return b.Build();
}

Bytes WithJunk(Bytes archive, size_t junk) {
  archive.insert(archive.end(), junk, 0xFF);
  return archive;
}

Bytes Cut(Bytes archive, size_t size) {
  archive.resize(size);
  return archive;
}

struct WalkCase {
  const char* what;
  Bytes archive;
  size_t entries;
  int64_t trailing;
};

std::vector<WalkCase> WalkCases() {
  return {
      {"ManySmallAndSomeLarge", ManyEntries(3000), 3000, 0},
      {"JunkAfterIt", WithJunk(OneEntry(), 30), 1, 30},
      {"LessJunkThanAHeader", WithJunk(OneEntry(), 7), 1, 7},
      {"AnEntryHeaderCutShort", Cut(OneEntry(), 30), 0, 9},
      {"NoEntries", ArchiveBuilder().Build(), 0, 0},
  };
}

class Walks : public testing::TestWithParam<size_t> {};

TEST_P(Walks, OneAtATimeSeesWhatTheCallbackSees) {
  const WalkCase c = WalkCases()[GetParam()];
  TPressor component;
  MemoryStream first(c.archive);
  std::vector<Seen> expected;
  const ArchiveInfo whole = WalkArchive(component, first, [&](const ArchiveEntry& e) {
    expected.push_back({e.name, e.dataOffset, e.header.ExpandedSize, e.header.Checksum});
  });
  EXPECT_EQ(expected.size(), c.entries);
  EXPECT_EQ(whole.trailingBytes, c.trailing);

  // Reads of one to three bytes at a time, as a pipe or a slow host stream
  // may give them.
  for (size_t chunk : {size_t{0}, size_t{3}}) {
    MemoryStream base(c.archive);
    FaultyStream stream(base, {.readChunk = chunk});
    ArchiveWalker walk(component, stream);
    std::vector<Seen> seen;
    ArchiveEntry e;
    while (walk.Next(e)) {
      seen.push_back({e.name, e.dataOffset, e.header.ExpandedSize, e.header.Checksum});
      // The caller reads the entry's data, then moves the stream elsewhere:
      // the walk goes on from its own position.
      Bytes data(static_cast<size_t>(e.header.CompressedSize));
      stream.Seek(e.dataOffset);
      stream.ReadExact(data.data(), data.size());
      uint32_t sum = 0;
      for (uint8_t byte : data) sum += byte;
      EXPECT_EQ(sum, e.header.Checksum) << e.name;
      stream.Seek(seen.size() % 2 ? 0 : stream.Size());
    }
    EXPECT_FALSE(walk.Next(e)) << "the end stays the end";
    EXPECT_EQ(seen, expected) << c.what << ", reads of " << chunk;
    EXPECT_EQ(walk.info().trailingBytes, c.trailing) << c.what;
    EXPECT_EQ(walk.info().header.TotalSize, whole.header.TotalSize);
  }
}

INSTANTIATE_TEST_SUITE_P(Archives, Walks, testing::Range(size_t{0}, WalkCases().size()),
                         [](const auto& info) {
                           return std::string(WalkCases()[info.param].what);
                         });

TEST(ArchiveWalker, ResumedWalkAsksTheComponentNothing) {
  ArchiveBuilder b("XYZ");  // an identifier only OnRecognize accepts
  b.Add({"one", Bytes(5, 1)});
  b.Add({"two", Bytes(7, 2)});
  const Bytes archive = b.Build();
  int asked = 0;
  TPressor component;
  component.OnRecognize = [&](const std::string&, bool& accepted) {
    ++asked;
    accepted = true;
  };
  MemoryStream stream(archive);
  ArchiveWalker first(component, stream);
  ArchiveEntry e;
  while (first.Next(e)) {
  }
  EXPECT_EQ(asked, 1);

  ArchiveWalker again(stream, first.info(), static_cast<int64_t>(kArchiveHeaderSize));
  std::vector<std::string> names;
  while (again.Next(e)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(again.info().compressId, "XYZ");
  EXPECT_EQ(asked, 1);
}

TEST(ArchiveWalker, BadHeaderAfterGoodOnesRaisesWhereTheCallbackWalkDoes) {
  ArchiveBuilder b("NON");
  b.Add({"good", Bytes(4, 'g')});
  EntryHeader bad{};
  bad.NameLength = 300;  // more than a name may have
  b.AddRaw(bad, std::string(300, 'x'), {});
  const Bytes archive = b.Build(100);
  TPressor component;
  MemoryStream stream(archive);
  ArchiveWalker walk(component, stream);
  ArchiveEntry e;
  ASSERT_TRUE(walk.Next(e));
  EXPECT_EQ(e.name, "good");
  EXPECT_THROW(walk.Next(e), EInvalidHeader);
  MemoryStream again(archive);
  EXPECT_THROW(WalkArchive(component, again, [](const ArchiveEntry&) {}), EInvalidHeader);
}

}  // namespace
}  // namespace pressor::test
