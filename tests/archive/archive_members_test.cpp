// Archives written from the entries of others (ArchiveMember): copies keep
// their header and data bytes whatever their method or lock, new entries
// are coded among them in order, the header keeps what it was given, and
// what would make the archive lie about its lock is refused before a byte
// is written.
#include <gtest/gtest.h>

#include <pressor/archive/archive_writer.h>
#include <pressor/archive/exceptions.h>
#include <pressor/archive/reader.h>
#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "support/coding.h"
#include "support/temp_dir.h"

namespace pressor::test {
namespace {

ArchiveSource MemorySource(std::string name, Bytes data) {
  ArchiveSource s;
  s.Name = std::move(name);
  s.FileTime = 0x24C90000;
  s.Size = static_cast<int64_t>(data.size());
  auto shared = std::make_shared<const Bytes>(std::move(data));
  s.Open = [shared]() -> std::unique_ptr<Stream> {
    return std::make_unique<MemoryStream>(*shared);
  };
  return s;
}

ReaderOptions KeyOptions(int32_t key) {
  ReaderOptions options;
  options.key = key;
  return options;
}

Bytes WriteSources(const std::vector<ArchiveSource>& sources, const std::string& method,
                   int32_t key) {
  ArchiveWriteOptions o;
  o.CompressID = method;
  o.Key = key;
  MemoryStream out;
  WriteArchive(out, sources, o);
  return out.Data();
}

// The bytes of an entry as stored: header, name and data.
Bytes Stored(const Bytes& archive, const ReaderEntry& e) {
  const auto begin = archive.begin() + e.dataOffset - static_cast<int64_t>(kEntryHeaderSize) -
                     static_cast<int64_t>(e.storedName.size());
  return Bytes(begin, archive.begin() + e.dataOffset + e.packedSize);
}

// An archive of one entry per method, made with a key (so the coded ones
// are locked and the stored one is not).
struct Fixture {
  Bytes old = [] {
    std::vector<ArchiveSource> sources = {
        MemorySource("lh5.txt", SampleText(30000, 1)), MemorySource("empty", {}),
        MemorySource("random.bin", RandomBytes(3000, 2)),  // does not shrink: stored
    };
    return WriteSources(sources, "LH5", 77);
  }();
  MemoryStream stream{old};
  Reader reader{stream};  // no key: copies need none
};

TEST(ArchiveMembers, CopiesKeepTheirBytesAmongNewEntries) {
  Fixture f;
  const std::vector<ReaderEntry>& old = f.reader.entries();
  ASSERT_EQ(old.size(), 3u);
  ASSERT_EQ(old[0].lock, kLockMasked);
  ASSERT_EQ(old[2].method, kMethodStored);
  const Bytes added = SampleText(5000, 3);
  // The empty entry moved to the end, where it goes before the last entry
  // with data; one entry coded between the copies, one after them.
  const std::vector<ArchiveMember> members = {
      ArchiveMember::CopyOf(f.reader, old[0]),
      ArchiveMember::Coded(MemorySource("new.txt", added)),
      ArchiveMember::CopyOf(f.reader, old[2]),
      ArchiveMember::Coded(MemorySource("last.txt", SampleText(100, 4))),
      ArchiveMember::CopyOf(f.reader, old[1]),
  };
  ArchiveWriteOptions o;
  o.Key = 77;
  o.CompressID = "LZH";
  std::vector<std::string> written;
  o.OnEntryWritten = [&](const ArchiveSource& s, const EntryHeader&) { written.push_back(s.Name); };
  int64_t lastDone = -1, lastTotal = -1;
  o.OnProgress = [&](int64_t done, int64_t total) { lastDone = done, lastTotal = total; };
  MemoryStream out;
  const ArchiveWriteResult result = WriteArchive(out, f.reader.info().header, members, o);
  const Bytes& archive = out.Data();
  EXPECT_EQ(result.ArchiveBytes, static_cast<int64_t>(archive.size()));
  EXPECT_EQ(result.Entries, 5);
  EXPECT_EQ(written,
            (std::vector<std::string>{"lh5.txt", "new.txt", "random.bin", "empty", "last.txt"}));
  EXPECT_EQ(lastDone, lastTotal);
  EXPECT_EQ(lastTotal, 30000 + 5000 + 3000 + 100);

  MemoryStream back(archive);
  Reader readBack(back, KeyOptions(77));
  const std::vector<ReaderEntry>& now = readBack.entries();
  ASSERT_EQ(now.size(), 5u);
  EXPECT_EQ(Stored(archive, now[0]), Stored(f.old, old[0]));
  EXPECT_EQ(Stored(archive, now[2]), Stored(f.old, old[2]));
  EXPECT_EQ(Stored(archive, now[3]), Stored(f.old, old[1]));
  EXPECT_EQ(now[1].methodId, "LZH");
  EXPECT_EQ(now[1].lock, kLockMasked);
  EXPECT_EQ(readBack.ExtractToMemory(now[1]), added);
  EXPECT_EQ(readBack.ExtractToMemory(now[0]), SampleText(30000, 1));
  // The header is the old one (its identifier and lock) with the new total.
  EXPECT_EQ(readBack.info().compressId, "LH5");
  EXPECT_EQ(readBack.info().header.Lock, f.reader.info().header.Lock);
  EXPECT_EQ(readBack.info().header.TotalSize, 38100);
  EXPECT_FALSE(readBack.truncation());
  EXPECT_EQ(readBack.info().trailingBytes, 0);
}

// Taking entries out needs no key, even of locked ones.
TEST(ArchiveMembers, LockedCopiesNeedNoKey) {
  Fixture f;
  std::vector<ArchiveMember> members;
  for (const ReaderEntry& e : f.reader)
    if (e.storedName != "random.bin") members.push_back(ArchiveMember::CopyOf(f.reader, e));
  MemoryStream out;
  WriteArchive(out, f.reader.info().header, members, {});
  MemoryStream back(out.Data());
  Reader readBack(back, KeyOptions(77));
  ASSERT_EQ(readBack.entries().size(), 2u);
  ASSERT_TRUE(readBack.Find("lh5.txt"));
  EXPECT_EQ(readBack.ExtractToMemory(*readBack.Find("lh5.txt")), SampleText(30000, 1));
}

struct MemberRefusal {
  const char* label;
  int32_t headerLock;
  int32_t key;
  uint8_t archiveType;
  int64_t newSize;
  std::string message;  // a part of it
};

class MembersRefused : public ::testing::TestWithParam<MemberRefusal> {};

TEST_P(MembersRefused, BeforeWritingAnything) {
  const MemberRefusal& p = GetParam();
  Fixture f;
  ArchiveHeader header = f.reader.info().header;
  header.Lock = p.headerLock;
  header.ArchiveType = p.archiveType;
  ArchiveSource added = MemorySource("new", Bytes(10, 'x'));
  added.Size = p.newSize;
  const std::vector<ArchiveMember> members = {
      ArchiveMember::CopyOf(f.reader, f.reader.entries()[0]),
      ArchiveMember::Coded(std::move(added))};
  ArchiveWriteOptions o;
  o.Key = p.key;
  MemoryStream out;
  try {
    WriteArchive(out, header, members, o);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(p.message), std::string::npos) << e.Message();
  }
  EXPECT_EQ(out.Size(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, MembersRefused,
    ::testing::Values(
        MemberRefusal{"LockedHeaderWithoutKey", 2, 0, caMulti, 10,
                      "The archive is locked (its header's Lock is 2): its new entries need"},
        MemberRefusal{"LockedHeaderNegativeKey", 2, -5, caMulti, 10, "need its key"},
        MemberRefusal{"OpenHeaderWithKey", 0, 77, caMulti, 10,
                      "The archive is not locked (its header's Lock is 0): a key would lock"},
        MemberRefusal{"ArchiveType", 2, 77, 2, 10, "Archive type must be caMulti"},
        MemberRefusal{"TotalBeyondTheLimit", 2, 77, caMulti, 2147483647 - 100,
                      "The entries add up to "}),
    [](const auto& info) { return std::string(info.param.label); });

// Empty entries alone would all be past the total of 0.
TEST(ArchiveMembers, EmptyEntriesAloneAreRefused) {
  Fixture f;
  MemoryStream out;
  EXPECT_THROW(WriteArchive(out, f.reader.info().header,
                            {ArchiveMember::CopyOf(f.reader, f.reader.entries()[1])}, {}),
               Exception);
  EXPECT_EQ(out.Size(), 0);
}

// A file changed under the Reader: the copy refuses rather than carry
// other bytes under the old header.
TEST(ArchiveMembers, CopyRefusesAHeaderThatMoved) {
  Fixture f;
  const ReaderEntry first = f.reader.entries()[0];
  f.stream.Data()[kArchiveHeaderSize + 8] ^= 1;  // its ExpandedSize
  MemoryStream out;
  try {
    f.reader.CopyStored(first, out);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("its header is not where the archive had it"), std::string::npos)
        << e.Message();
  }
  EXPECT_EQ(out.Size(), 0);
}

// The file the Reader reads is itself replaced, whole, by the new one.
TEST(ArchiveMembers, FileReplacesTheOneItWasReadFrom) {
  TempDir dir;
  const std::string path = (dir / "a.kwb").string();
  Fixture f;
  WriteBytes(path, f.old, 0640);
  {
    Reader reader(path);
    std::vector<ArchiveMember> members;
    for (const ReaderEntry& e : reader) members.push_back(ArchiveMember::CopyOf(reader, e));
    members.erase(members.begin());
    WriteArchiveFile(path, reader.info().header, members, {});
  }
  Reader now(path, KeyOptions(77));
  ASSERT_EQ(now.entries().size(), 2u);
  ASSERT_TRUE(now.Find("random.bin"));
  EXPECT_EQ(now.ExtractToMemory(*now.Find("random.bin")), RandomBytes(3000, 2));
  EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"a.kwb"});
}

}  // namespace
}  // namespace pressor::test
