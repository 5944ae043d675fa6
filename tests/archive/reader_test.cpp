// Reader over archives and installers.
#include <pressor/archive/reader.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <pressor/archive/archive_writer.h>
#include <pressor/archive/exceptions.h>
#include <pressor/archive/payload.h>
#include <pressor/platform/stream.h>
#include "sample_manual.h"
#include "support/launcher_files.h"
#include "support/temp_dir.h"

namespace pressor {
namespace {

// The size is a byte count taken from the same text that Open serves, so the two agree. "hello\n"
// gives 6.
ArchiveSource Source(std::string name, std::string text) {
  ArchiveSource source;
  source.Name = std::move(name);
  source.Size = static_cast<int64_t>(text.size());
  // The lambda keeps its own copy of the text, because the parameter is gone by the time
  // WriteArchive opens the source. Each call makes a fresh stream that starts at the first byte.
  source.Open = [text] { return std::make_unique<MemoryStream>(Bytes(text)); };
  return source;
}

// readme.txt (too short to shrink: stored), docs\manual.txt (coded) and
// "caf\x82.txt" (cp437 e-acute).
std::vector<uint8_t> SampleArchive(const std::string& id, int32_t key = 0) {
  // The tests below rely on this order and these sizes: index 0 is the 6-byte readme, 1 the
  // manual, 2 the 7-byte coffee note, whose data end the archive.
  MemoryStream out;
  ArchiveWriteOptions options;
  options.CompressID = id;
  options.Key = key;
  WriteArchive(out,
               {Source("readme.txt", "hello\n"), Source("docs\\manual.txt", Manual()),
                Source("caf\x82.txt", "coffee\n")},
               options);
  return out.Data();
}

// The bytes are taken by value and moved into a stream that the Reader owns, so a test can go on
// using or damaging its own vector afterwards.
Reader Open(std::vector<uint8_t> bytes, ReaderOptions options = {}) {
  return Reader(std::make_unique<MemoryStream>(std::move(bytes)), std::move(options));
}

// The what field becomes the end of the test's name, so it must be unique in its table and hold
// only characters that GoogleTest allows there. The id is both what the archive is written with
// and what the Reader must report.
struct ReaderCase {
  const char* what;
  bool installer;
  const char* id;
};

class ReaderRead : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderRead, ListsAndExtractsEveryEntry) {
  std::vector<uint8_t> bytes = SampleArchive(GetParam().id);
  // Behind a launcher the archive no longer starts at offset 0, so the same checks also prove that
  // entry positions are worked out from where the payload begins.
  if (GetParam().installer)
    bytes = test::LauncherFile(std::vector<uint8_t>(1000, 0x90), test::DefaultTexts(), bytes);
  const Reader reader = Open(bytes);
  EXPECT_EQ(reader.payload().has_value(), GetParam().installer);
  EXPECT_EQ(reader.info().compressId, GetParam().id);

  std::vector<std::string> names;
  for (const auto& entry : reader) names.push_back(entry.name);
  // Names come out as UTF-8: the cp437 byte 0x82 becomes the two bytes C3 A9. The backslash stays
  // as it is, and storedName keeps the raw byte.
  EXPECT_EQ(names, (std::vector<std::string>{"readme.txt", "docs\\manual.txt", "caf\xc3\xa9.txt"}));
  EXPECT_EQ(reader.entries()[2].storedName, "caf\x82.txt");

  const ReaderEntry& manual = reader.entries()[1];
  EXPECT_EQ(manual.size, static_cast<int32_t>(Manual().size()));
  EXPECT_EQ(manual.methodId, GetParam().id);
  // A smaller packed size shows that the manual really went through the coder. The readme falls
  // back to NON whatever the archive's id is.
  EXPECT_LT(manual.packedSize, manual.size);
  EXPECT_EQ(reader.entries()[0].methodId, "NON");
  EXPECT_EQ(reader.ExtractToMemory(manual), Bytes(Manual()));
  EXPECT_EQ(reader.ExtractToMemory(reader.entries()[0]), Bytes("hello\n"));
  // In any order, several times.
  EXPECT_EQ(reader.ExtractToMemory(reader.entries()[2]), Bytes("coffee\n"));
  // Going back to entry 1 after entry 2 shows that an extraction finds its own data and does not
  // depend on where the last one stopped.
  EXPECT_EQ(reader.ExtractToMemory(manual), Bytes(Manual()));
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderRead,
                         testing::Values(ReaderCase{"ArchiveLh5", false, "LH5"},
                                         ReaderCase{"ArchiveLzh", false, "LZH"},
                                         ReaderCase{"InstallerLh5", true, "LH5"},
                                         ReaderCase{"InstallerRle", true, "RLE"}),
                         [](const auto& info) { return std::string(info.param.what); });

// A Reader with its list and one without: the same entries, counts and
// data, each entry extracted while the walk stands on it.
struct WalkingCase {
  const char* what;
  bool installer;
  bool keepEntries;
};

class ReaderWalking : public testing::TestWithParam<WalkingCase> {};

TEST_P(ReaderWalking, WalksInOrderAndExtractsOnTheWay) {
  std::vector<uint8_t> bytes = SampleArchive("LH5");
  if (GetParam().installer)
    bytes = test::LauncherFile(std::vector<uint8_t>(1000, 0x90), test::DefaultTexts(), bytes);
  const Reader reader = Open(bytes, {.keepEntries = GetParam().keepEntries});
  // Without the list entries() is empty, but the count and the byte total must still be known
  // before any walk starts.
  EXPECT_EQ(reader.entries().size(), GetParam().keepEntries ? 3u : 0u);
  EXPECT_EQ(reader.entryCount(), 3u);
  // The unpacked sizes are summed: 6 for "hello\n", the manual, and 7 for "coffee\n". For a whole
  // archive this equals the total in the header.
  EXPECT_EQ(reader.entryBytes(), static_cast<int64_t>(6 + Manual().size() + 7));
  EXPECT_EQ(reader.entryBytes(), reader.info().header.TotalSize);

  const std::vector<std::string> names = {"readme.txt", "docs\\manual.txt", "caf\xc3\xa9.txt"};
  const std::vector<std::string> texts = {"hello\n", Manual(), "coffee\n"};
  std::vector<size_t> indexes;
  reader.ForEachEntry([&](const ReaderEntry& entry, size_t index) {
    indexes.push_back(index);
    // This guards the two lookups below. Inside a lambda a failed ASSERT leaves only this call, so
    // the walk itself would go on to the next entry.
    ASSERT_LT(index, names.size());
    EXPECT_EQ(entry.name, names[index]);
    // Extracting here moves the stream that the walk also reads, so the walk must find the next
    // header from its own position and not from the stream's.
    EXPECT_EQ(reader.ExtractToMemory(entry), Bytes(texts[index])) << entry.name;
  });
  EXPECT_EQ(indexes, (std::vector<size_t>{0, 1, 2}));

  // Two walks at once, each going its own way, and an extraction between.
  ReaderWalk a = reader.Walk(), b = reader.Walk();
  ASSERT_NE(a.Next(), nullptr);
  // The entry is used only before a moves on again. In between, b takes its first step and the
  // manual is extracted, and neither may change what second points at.
  const ReaderEntry* second = a.Next();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(a.index(), 1u);
  EXPECT_EQ(b.Next()->name, names[0]);
  EXPECT_EQ(reader.ExtractToMemory(*second), Bytes(Manual()));
  EXPECT_EQ(b.Next()->name, names[1]);
  EXPECT_EQ(a.Next()->name, names[2]);
  EXPECT_EQ(a.Next(), nullptr);
  EXPECT_EQ(b.Next()->name, names[2]);
  EXPECT_EQ(b.Next(), nullptr);

  // Another handle walks and extracts the same.
  const Reader other = reader.Reopen(std::make_unique<MemoryStream>(bytes));
  ReaderWalk c = other.Walk();
  // The first step passes over the readme, so the next one yields the manual.
  c.Next();
  EXPECT_EQ(other.ExtractToMemory(*c.Next()), Bytes(Manual()));
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderWalking,
                         testing::Values(WalkingCase{"ArchiveListed", false, true},
                                         WalkingCase{"ArchiveWalked", false, false},
                                         WalkingCase{"InstallerListed", true, true},
                                         WalkingCase{"InstallerWalked", true, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// Threads each with a handle of their own share one list: a copy per handle
// multiplied an archive's list by the number of threads.
TEST(Reader, ReopenSharesTheList) {
  const std::vector<uint8_t> bytes = SampleArchive("LH5");
  const Reader reader = Open(bytes);
  const Reader other = reader.Reopen(std::make_unique<MemoryStream>(bytes));
  // Addresses are compared, not contents: an equal copy would hold the same entries and still fail
  // here.
  EXPECT_EQ(&other.entries(), &reader.entries());
  EXPECT_EQ(other.entryCount(), 3u);
}

TEST(Reader, FindsStoredNamesAsTheExpansionDoes) {
  const Reader reader = Open(SampleArchive("LH5"));
  ASSERT_NE(reader.Find("DOCS/MANUAL.TXT"), nullptr);
  // Case and the kind of slash do not matter, and the result points into the Reader's own list.
  // The name must be whole, though: without ".txt" nothing is found.
  EXPECT_EQ(reader.Find("DOCS/MANUAL.TXT"), &reader.entries()[1]);
  EXPECT_EQ(reader.Find("docs\\manual"), nullptr);
}

TEST(Reader, LockedEntriesNeedTheirKey) {
  const std::vector<uint8_t> bytes = SampleArchive("LZH", 0x1234ABCD);
  // Opening with a wrong key succeeds and the entries can be listed. The key is only refused when
  // a locked entry is extracted.
  const Reader wrong = Open(bytes, {.key = 99});
  EXPECT_THROW(wrong.ExtractToMemory(wrong.entries()[1]), EInvalidKey);
  const Reader right = Open(bytes, {.key = 0x1234ABCD});
  EXPECT_EQ(right.ExtractToMemory(right.entries()[1]), Bytes(Manual()));
}

TEST(Reader, DamagedDataFailAndLeaveNoFile) {
  // One byte changed in the coded manual; the stored coffee note cut short
  // (stored data carry no checksum, but their size must hold).
  std::vector<uint8_t> bytes = SampleArchive("LH5");
  // The undamaged copy is opened first to learn where the manual's data start. XOR with a nonzero
  // value is sure to change the byte.
  const Reader intact = Open(bytes);
  bytes[static_cast<size_t>(intact.entries()[1].dataOffset + 40)] ^= 0x5A;
  bytes.resize(bytes.size() - 3);
  const Reader reader = Open(bytes);
  // The cut takes 3 of the coffee note's 7 data bytes and leaves its header whole, so all three
  // entries are still listed and the damage shows only on extraction.
  ASSERT_EQ(reader.entries().size(), 3u);
  const ReaderEntry& manual = reader.entries()[1];
  const ReaderEntry& coffee = reader.entries()[2];
  EXPECT_THROW(reader.ExtractToMemory(coffee), EReadError);
  EXPECT_THROW(reader.ExtractToMemory(manual), Exception);

  test::TempDir dir;
  test::WriteFile(dir / "old.txt", "older\n");
  // A failed extraction must neither create a new file nor touch an existing one. The good entry
  // extracted last shows that old.txt could have been replaced all along.
  EXPECT_THROW(reader.ExtractToFile(manual, (dir / "new.txt").string()), Exception);
  EXPECT_THROW(reader.ExtractToFile(coffee, (dir / "old.txt").string()), EReadError);
  EXPECT_FALSE(test::PathExists(dir / "new.txt"));
  EXPECT_EQ(test::ReadFile(dir / "old.txt"), "older\n");
  reader.ExtractToFile(reader.entries()[0], (dir / "old.txt").string());
  EXPECT_EQ(test::ReadFile(dir / "old.txt"), "hello\n");
}

TEST(Reader, OpensFilesAndMoves) {
  test::TempDir dir;
  test::WriteBytes(dir / "a.kwb", SampleArchive("LH5"));
  Reader first((dir / "a.kwb").string());
  // The stream and the list move along with the Reader. Entries are taken from second from here
  // on, and first is not used again.
  Reader second = std::move(first);
  EXPECT_EQ(second.ExtractToMemory(second.entries()[1]), Bytes(Manual()));
  test::WriteFile(dir / "notes.txt", "not an archive at all, just some words\n");
  EXPECT_THROW(Reader((dir / "notes.txt").string()), Exception);
  // A null stream is refused with an exception on construction.
  EXPECT_THROW(Reader(std::unique_ptr<Stream>()), Exception);
}

// What a Reader makes of files that are not whole archives.
struct OpeningCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table may capture nothing. The bytes are built
  // when a test asks for them, once for each mode it tries.
  std::vector<uint8_t> (*bytes)();
  const char* error;  // the exception's message; null when it opens
  bool emptyFile;
  bool truncated;
};

std::vector<uint8_t> CutBeforeLastEntry() {
  std::vector<uint8_t> bytes = SampleArchive("LH5");
  const ReaderEntry last = Open(bytes).entries()[2];
  // An entry's header and stored name lie directly before its data, so stepping back over both
  // from dataOffset lands on the first byte of the last header. The name counts 8 bytes here. The
  // cut leaves two whole entries and no piece of a third.
  bytes.resize(static_cast<size_t>(last.dataOffset) - kEntryHeaderSize - last.storedName.size());
  return bytes;
}

const OpeningCase kOpeningCases[] = {
    {"Nothing", [] { return std::vector<uint8_t>{}; }, nullptr, true, false},
    {"InstallerOfNothing",
     [] { return test::LauncherFile(std::vector<uint8_t>(300, 0x90), test::DefaultTexts(), {}); },
     nullptr, true, false},
    {"Words", [] { return Bytes("just some words, long enough for a header\n"); },
     "not a pressor archive or installer", false, false},
    {"HeaderCut",
     [] {
       std::vector<uint8_t> bytes = SampleArchive("LH5");
       // Ten bytes end inside the 21-byte header, which is an error, while a file of no bytes at
       // all opens as empty.
       bytes.resize(10);
       return bytes;
     },
     "the archive header is cut short after 10 of 21 bytes: truncated", false, false},
    {"LastEntryMissing", CutBeforeLastEntry, nullptr, false, true},
};

class ReaderOpening : public testing::TestWithParam<OpeningCase> {};

TEST_P(ReaderOpening, SaysWhatTheFileHolds) {
  const OpeningCase& c = GetParam();
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "with the list" : "without the list");
    if (c.error) {
      try {
        Open(c.bytes(), {.keepEntries = keep});
        // Reached only if Open returns. It records a failure without throwing, so the handler
        // below cannot swallow it.
        ADD_FAILURE() << "opened";
      } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), c.error);
      }
      continue;
    }
    const Reader reader = Open(c.bytes(), {.keepEntries = keep});
    EXPECT_EQ(reader.emptyFile(), c.emptyFile);
    EXPECT_EQ(reader.truncation().has_value(), c.truncated);
    EXPECT_EQ(reader.entryCount(), c.emptyFile ? 0u : c.truncated ? 2u : 3u);
    size_t walked = 0;
    reader.ForEachEntry([&](const ReaderEntry&, size_t) { ++walked; });
    // Without a list the walk has to stop by itself at the cut, after the same two entries that
    // the count reports.
    EXPECT_EQ(walked, reader.entryCount());
    if (c.truncated) {
      // Only the readme and the manual are left, while the header still states the full total, so
      // the two figures differ by the coffee note's 7 bytes.
      EXPECT_EQ(reader.truncation()->entryBytes, static_cast<int64_t>(6 + Manual().size()));
      EXPECT_EQ(reader.truncation()->totalSize, reader.info().header.TotalSize);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderOpening, testing::ValuesIn(kOpeningCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(Reader, ReopenedReadsThroughItsOwnHandle) {
  const std::vector<uint8_t> bytes = test::LauncherFile(std::vector<uint8_t>(500, 0x90),
                                                        test::DefaultTexts(), SampleArchive("LZH"));
  MemoryStream shared(bytes);
  // This Reader works on a stream that the test keeps, which is how the test can move its position
  // below. The stream is declared first and so outlives the Reader.
  const Reader reader(shared);
  const Reader other = reader.Reopen(std::make_unique<MemoryStream>(bytes));
  ASSERT_EQ(other.entries().size(), 3u);
  ASSERT_TRUE(other.payload());
  // Positions of the two handles do not disturb each other.
  shared.Seek(3);
  EXPECT_EQ(other.ExtractToMemory(other.entries()[1]), Bytes(Manual()));
  EXPECT_EQ(reader.ExtractToMemory(reader.entries()[1]), Bytes(Manual()));
  // Starts at -1, so a progress callback that is never called would be noticed. The final call
  // must report 100.
  int32_t last = -1;
  MemoryStream out;
  other.Extract(other.entries()[1], out, [&](int32_t& percentage) { last = percentage; });
  EXPECT_EQ(last, 100);
}

// The last entry's stored bytes end in eight empty texts and a trailer that
// points just before them: the file still opens with the archive magic, so it
// is a plain archive.
TEST(Reader, PlainArchiveEndingLikeATrailerIsNoInstaller) {
  // The NON method stores the tail unchanged, so the file's last bytes are exactly the eight zeros
  // and the trailer for n.
  const auto archive = [](int32_t n) {
    std::string tail(8, '\0');
    for (uint8_t b : PayloadTrailer(n)) tail.push_back(static_cast<char>(b));
    MemoryStream out;
    ArchiveWriteOptions options;
    options.CompressID = "NON";
    WriteArchive(out, {Source("readme.txt", "hello\n"), Source("tail.bin", tail)}, options);
    return out.Data();
  };
  // The length does not depend on n, so a first build with 0 gives the size needed to work out the
  // real value. Of the 13 bytes taken off, eight are the zeros and five the trailer, which makes n
  // the offset where the tail begins.
  const int32_t size = static_cast<int32_t>(archive(0).size());
  const std::vector<uint8_t> bytes = archive(size - 13);
  MemoryStream asFile(bytes);
  ASSERT_EQ(ReadPayload(asFile), std::nullopt);
  const Reader reader = Open(bytes);
  EXPECT_FALSE(reader.payload());
  ASSERT_EQ(reader.entries().size(), 2u);
  EXPECT_EQ(reader.ExtractToMemory(reader.entries()[0]), Bytes("hello\n"));
}

TEST(Reader, ArchiveOnlyLooksForNoPayload) {
  const std::vector<uint8_t> bytes = test::LauncherFile(std::vector<uint8_t>(500, 0x90),
                                                        test::DefaultTexts(), SampleArchive("LZH"));
  // The same bytes open with default options in the next check, so it is the option alone that
  // makes the Reader refuse an installer.
  EXPECT_THROW(Open(bytes, {.archiveOnly = true}), Exception);
  EXPECT_TRUE(Open(bytes).payload());
}

}  // namespace
}  // namespace pressor
